// The mnemonic table finds every instruction by its name, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace quarn
