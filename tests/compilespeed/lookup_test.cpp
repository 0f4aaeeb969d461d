// The fast lookups answer as the plain searches they replace.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler/symbols.h"
#include "qasm/mnemonics.h"

namespace quarn {
namespace {

TEST(MnemonicLookup, EveryTableNameFindsItsRowAndSyntax) {
  for (const opcode_trans& row : OpcodeTable) {
    MnemonicMeaning meaning = LookUpMnemonic(row.Mnemonic);
    ASSERT_EQ(meaning.Row, &row) << row.Mnemonic;
    EXPECT_EQ(meaning.Syntax, row.Syntax) << row.Mnemonic;
  }
}

TEST(MnemonicLookup, NearNamesAreUnknown) {
  // A NUL byte packs like the end of a name; the length must tell them apart.
  for (std::string_view name : {std::string_view("RET\0", 4), std::string_view("RE"), std::string_view("RETX"),
                                std::string_view("ret"), std::string_view("PUSHDISPX"), std::string_view("")})
    EXPECT_EQ(LookUpMnemonic(name).Row, nullptr) << name;
  EXPECT_TRUE(LookUpMnemonic("MOD").NoInstruction);
  EXPECT_EQ(LookUpMnemonic("BOR").Row, LookUpMnemonic("OR").Row);
}

// Enough names to make the index grow several times, with look-alike names.
TEST(SymbolIndex, FindsEveryNameAfterGrowingAndKeepsTheFirstEntry) {
  ResetSymbols();
  constexpr int kFunctions = 3000;
  for (int f = 0; f < kFunctions; ++f) {
    std::string name = "f" + std::to_string(f);
    Declare(1, name, 287, f + 1, ekFunction);
    Declare(1, name + ":a", 287, -1, ekParam);
    Declare(1, name + ":b", 287, -1, ekLocal);
  }
  for (int f = 0; f < kFunctions; ++f) {
    std::string name = "f" + std::to_string(f);
    ASSERT_NE(FindEntry(name), nullptr) << name;
    EXPECT_EQ(FindEntry(name)->Number, f + 1);
    const auto& members = FunctionMembers(name);
    ASSERT_EQ(members.size(), 2u) << name;
    EXPECT_EQ(members[0]->Name, name + ":a");
    EXPECT_EQ(members[1]->Name, name + ":b");
  }
  EXPECT_EQ(FindEntry("f"), nullptr);
  EXPECT_EQ(FindEntry("f3000"), nullptr);
  EXPECT_EQ(FindEntry("f1:c"), nullptr);
  EXPECT_TRUE(FunctionMembers("f3000").empty());
  EXPECT_EQ(SymbolList.size(), 3u * kFunctions);
  ResetSymbols();
  EXPECT_EQ(FindEntry("f1"), nullptr);
}

}  // namespace
}  // namespace quarn
