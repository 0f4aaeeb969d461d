// Parameters and locals are found in their function's scope by their own
// names, globals and functions in the unit's: every lookup by stored name
// must answer as a search of the entries for the first entry of that exact
// name would.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "LexLib/lexlib.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "support/test_compilation.h"

namespace quarn {
namespace {

Env_Entry* Search(std::string_view name) {
  for (Env_Entry& entry : Symbols().Entries())
    if (entry.Name == name) return &entry;
  return nullptr;
}

class SymbolLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { yyfilename = "s.q"; }

  testing::TestCompilation compilation_;

  // Declares with the console captured; returns what was printed.
  std::string Declared(std::string_view name, int32_t kind, int32_t type = tcInt) {
    ::testing::internal::CaptureStdout();
    Declare(7, name, type, -1, kind);
    return ::testing::internal::GetCapturedStdout();
  }

  // FindEntry and FindQualified agree with the plain search for every name
  // given, and for near names that are not declared.
  void ExpectLookupsAgree(const std::vector<std::string>& functions, const std::vector<std::string>& names) {
    for (const std::string& function : functions)
      for (const std::string& name : names) {
        const std::string joined = function + ":" + name;
        EXPECT_EQ(FindEntry(joined), Search(joined)) << joined;
        EXPECT_EQ(FindQualified(function, name), Search(joined)) << joined;
      }
  }
};

TEST_F(SymbolLookupTest, ShortAndLongMemberListsAnswerAsTheSearch) {
  Declare(1, "small", tcInt, 1, ekFunction);
  Declare(1, "big", tcInt, 2, ekFunction);
  Declare(1, ":g", tcInt, -1, ekGlobal);
  std::vector<std::string> names{"g", "", "x", "v", "v1x", "v100", "small", "big"};
  Declare(1, "small:a", tcInt, -1, ekParam);
  Declare(1, "small:v3", tcFloat, -1, ekLocal);
  // Enough members for the long list to get its own index on the way.
  for (int i = 0; i < 100; ++i) {
    Declare(1, std::string("big:v").append(std::to_string(i)), tcInt, -1, i < 3 ? ekParam : ekLocal);
    names.push_back(std::string("v").append(std::to_string(i)));
    if (i == 10 || i == 17) ExpectLookupsAgree({"small", "big", "none"}, names);
  }
  ExpectLookupsAgree({"small", "big", "none", ""}, names);
  EXPECT_EQ(FunctionMembers("big").size(), 100u);
  EXPECT_EQ(FunctionMembers(*FindEntry("small")).size(), 2u);
  EXPECT_EQ(FindQualified("", "g"), FindEntry(":g"));
}

// Names are compared a word at a time: a name that differs from a declared
// one in any single byte, at any length, is not that name, for members and
// for the function names their scopes are found by.
TEST_F(SymbolLookupTest, NamesDifferingInOneByteAreDistinct) {
  std::vector<std::string> functions;
  std::vector<std::string> names;
  for (size_t length = 1; length <= 20; ++length) {
    std::string base;
    for (size_t at = 0; at < length; ++at) base.push_back(static_cast<char>('c' + at));
    Declare(1, base, tcInt, static_cast<int32_t>(length), ekFunction);
    Declare(1, base + ":" + base, tcInt, -1, ekLocal);
    functions.push_back(base);
    names.push_back(base);
    for (size_t at = 0; at < length; ++at) {
      std::string near = base;
      near[at] = 'b';
      functions.push_back(near);
      names.push_back(near);
    }
    names.push_back(base + "a");
  }
  ExpectLookupsAgree(functions, names);
}

// The first declaration wins, in a short list, in a long one, and for the
// function and global names around them.
TEST_F(SymbolLookupTest, RedeclarationsAreReportedAndChangeNothing) {
  Declare(1, "f", tcVoid, 1, ekFunction);
  EXPECT_EQ(Declared("f:a", ekParam), "");
  EXPECT_EQ(Declared("f:a", ekLocal, tcFloat), "error (line 7, file s.q): identifier redeclared\n");
  for (int i = 0; i < 40; ++i) Declare(1, std::string("f:v").append(std::to_string(i)), tcInt, -1, ekLocal);
  EXPECT_EQ(Declared("f:v39", ekLocal, tcFloat), "error (line 7, file s.q): identifier redeclared\n");
  EXPECT_EQ(Declared("f:v2", ekLocal, tcFloat), "error (line 7, file s.q): identifier redeclared\n");
  EXPECT_EQ(Declared("f", ekFunction), "error (line 7, file s.q): identifier redeclared\n");
  EXPECT_EQ(Declared(":f", ekGlobal), "");
  EXPECT_EQ(FindEntry("f:a")->TypeCode, tcInt);
  EXPECT_EQ(FindEntry("f:v2")->TypeCode, tcInt);
  EXPECT_EQ(FunctionMembers("f").size(), 41u);
  EXPECT_EQ(Symbols().Entries().size(), 43u);
}

// Members may come before their function (a tree built by hand): the
// function's entry then takes over their list.
TEST_F(SymbolLookupTest, MembersDeclaredBeforeTheirFunction) {
  Declare(1, "later:a", tcInt, -1, ekParam);
  Declare(1, "later:b", tcInt, -1, ekLocal);
  EXPECT_EQ(FindEntry("later"), nullptr);
  EXPECT_EQ(FindQualified("later", "b"), Search("later:b"));
  Declare(1, "later", tcInt, 3, ekFunction);
  const Env_Entry* function = FindEntry("later");
  ASSERT_NE(function, nullptr);
  ASSERT_EQ(FunctionMembers(*function).size(), 2u);
  EXPECT_EQ(FunctionMembers(*function)[1], Search("later:b"));
  Declare(1, "later:c", tcInt, -1, ekLocal);
  EXPECT_EQ(FunctionMembers(*function).size(), 3u);
  ExpectLookupsAgree({"later"}, {"a", "b", "c", "d"});
}

// A name of the form f:x declared as a global or a function is no member,
// yet found, and taken, all the same.
TEST_F(SymbolLookupTest, QualifiedNamesOfOtherKinds) {
  Declare(1, "f", tcVoid, 1, ekFunction);
  Declare(1, "f:a", tcInt, -1, ekParam);
  EXPECT_EQ(Declared("f:odd", ekGlobal), "");
  EXPECT_EQ(Declared("f:odd", ekLocal), "error (line 7, file s.q): identifier redeclared\n");
  EXPECT_EQ(Declared("f:a", ekGlobal), "error (line 7, file s.q): identifier redeclared\n");
  EXPECT_EQ(FindEntry("f:odd")->Kind, ekGlobal);
  EXPECT_EQ(FindEntry("f:odd")->Slot, 0);
  ExpectLookupsAgree({"f", "g"}, {"a", "odd", "b"});
  EXPECT_EQ(FunctionMembers("f").size(), 1u);
}

// Colons past the first belong to the member's name.
TEST_F(SymbolLookupTest, NamesWithMoreColons) {
  Declare(1, "f", tcVoid, 1, ekFunction);
  Declare(1, "f::x", tcInt, -1, ekLocal);
  Declare(1, "f:", tcInt, -1, ekLocal);
  Declare(1, "::y", tcInt, -1, ekGlobal);
  ExpectLookupsAgree({"f"}, {":x", "", "x", "::x"});
  EXPECT_EQ(FindEntry("::y"), Search("::y"));
  EXPECT_EQ(FindQualified("", ":y"), Search("::y"));
}

// Enough names to make the index grow several times, with look-alike names.
TEST(SymbolIndex, FindsEveryNameAfterGrowingAndKeepsTheFirstEntry) {
  testing::TestCompilation compilation;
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
  EXPECT_EQ(Symbols().Entries().size(), 3u * kFunctions);
  compilation.Restart();
  EXPECT_EQ(FindEntry("f1"), nullptr);
}

// A table is a plain object: two of them know nothing of each other, and
// neither needs a compilation under way.
TEST(SymbolTable, TablesAreIndependent) {
  SymbolTable first;
  SymbolTable second;
  EXPECT_NE(first.Declare(1, "f", tcInt, 1, ekFunction), nullptr);
  first.Declare(1, "f:a", tcInt, -1, ekParam);
  first.Declare(1, ":g", tcFloat, -1, ekGlobal);
  second.Declare(1, ":h", tcInt, -1, ekGlobal);
  second.Declare(1, ":g", tcInt, -1, ekGlobal);
  EXPECT_EQ(first.FindQualified("f", "a"), first.Find("f:a"));
  EXPECT_EQ(first.Find(":g")->Slot, 0);
  EXPECT_EQ(second.Find(":g")->Slot, 1);
  EXPECT_EQ(second.Find("f"), nullptr);
  EXPECT_EQ(second.FindQualified("f", "a"), nullptr);
  EXPECT_EQ(first.Members("f").size(), 1u);
  EXPECT_TRUE(second.Members("f").empty());
  EXPECT_EQ(first.GlobalCount(), 1);
  EXPECT_EQ(second.GlobalCount(), 2);
}

}  // namespace
}  // namespace quarn
