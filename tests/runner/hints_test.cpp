/*
 * Checks the advice given for common mistakes of people who know C, and the text form of
 * diagnostics. Each table entry pairs a small source with a diagnostic written by hand, so HintFor
 * is tested without running the compiler. It gets the diagnostic and the source split into lines,
 * because the same message can deserve a hint in one program and none in another. Two further
 * tests cover the line splitter and the formatter alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/hints.h"

namespace quarn::runner {
namespace {

// A diagnostic as the compiler gives it for [source], and the start of the
// hint quarn adds ("" for none).
struct HintCase {
  const char* Name;
  std::string Source;
  Diagnostic Found;
  std::string Hint;
};

// GoogleTest finds this by name and prints the case name in place of the raw bytes.
void PrintTo(const HintCase& c, std::ostream* out) { *out << c.Name; }

class HintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintTest, FitsTheMistake) {
  const HintCase& c = GetParam();
  const std::string hint = HintFor(c.Found, SourceLines(c.Source));
  // Every string starts with "", so a case that expects no hint needs the equality check;
  // starts_with would accept whatever came back.
  if (c.Hint.empty())
    EXPECT_EQ(hint, "");
  else
    EXPECT_TRUE(hint.starts_with(c.Hint)) << hint;
}

// Syntax fills in the text near the error, while Error leaves it empty.
Diagnostic Syntax(int line, std::string near) { return Diagnostic{"p.q", line, "syntax error", std::move(near)}; }
Diagnostic Error(int line, std::string message) { return Diagnostic{"p.q", line, std::move(message), ""}; }

// Several entries guard against false hints. In "slashes_in_a_string" the // stands inside a
// literal, and "empty_name_without_le" has the message of "less_or_equal" but no <= on its line. A
// brace within a comment must not make the second declaration look as if it were inside a block.
INSTANTIATE_TEST_SUITE_P(Mistakes, HintTest, ::testing::Values(
    HintCase{"not_equal", "void main()\n{\n  if (1 != 2) do 1;\n}\n", Syntax(3, "!"), "Quarn has no != and no !"},
    HintCase{"while", "void main()\n{\n  WHILE (1 < 2) do 1;\n}\n", Syntax(3, "WHILE"), "Quarn has no while loop"},
    HintCase{"less_or_equal", "void main()\n{\n  int i;\n  if (i <= 2) do i;\n}\n",
             Error(4, "undeclared identifier \"\""), "less-or-equal is written =<"},
    HintCase{"empty_name_without_le", "void main()\n{\n  = 2;\n}\n", Error(3, "undeclared identifier \"\""), ""},
    HintCase{"line_comment", "void main()\n{\n  // note\n}\n", Syntax(3, "/"), "Quarn has only /* ... */ comments"},
    HintCase{"slashes_in_a_string", "void main()\n{\n  do \"a//b\" / ;\n}\n", Syntax(3, "/"), ""},
    HintCase{"declaration_after_statement", "void main()\n{\n  int i;\n  i = 1;\n  int j;\n}\n", Syntax(5, "int"),
             "a block declares all its variables before its first statement"},
    HintCase{"type_at_top_level", "int x\nint y;\n", Syntax(2, "int"), ""},
    HintCase{"braces_in_comments_do_not_count", "/* { */ int x\nint y;\n", Syntax(2, "int"), ""},
    HintCase{"function_further_down", "void main()\n{\n  do f(1);\n}\nint f(int x) { return x; }\n",
             Error(3, "undefined function f"), "f is defined further down, on line 5"},
    HintCase{"function_nowhere", "void main()\n{\n  do g(1);\n}\nint f(int x) { return x; }\n",
             Error(3, "undefined function g"), ""},
    HintCase{"increment", "void main()\n{\n  int i;\n  i++;\n}\n", Syntax(4, "+"), "Quarn has no ++"},
    HintCase{"remainder", "void main()\n{\n  int i;\n  i = i % 2;\n}\n", Error(4, "remainder needs constant operands"),
             "% works only on constants"},
    HintCase{"tab_in_string", "void main()\n{\n  do \"a\tb\";\n}\n", Syntax(3, "\t"), "a string cannot hold a tab"},
    HintCase{"byte_above_ascii", "void main()\n{\n  do \"caf\xC3\xA9\";\n}\n", Syntax(3, "\xC3"),
             "a string holds only the ASCII characters"},
    HintCase{"hash_in_string", "void main()\n{\n  do \"#1\";\n}\n", Syntax(3, "#"), "a string cannot hold #"},
    HintCase{"plain_syntax_error", "void main()\n{\n  do 1 1;\n}\n", Syntax(3, "1"), ""}));

TEST(SourceLines, SplitsAtEveryLineEnd) {
  const SourceLines lines("one\r\ntwo\n\nfour");
  EXPECT_EQ(lines.Line(1), "one");
  EXPECT_EQ(lines.Line(2), "two");
  EXPECT_EQ(lines.Line(3), "");
  EXPECT_EQ(lines.Line(4), "four");
  EXPECT_EQ(lines.Line(5), "");
  EXPECT_EQ(lines.Line(0), "");
  EXPECT_EQ(lines.Line(-1), "");
}

TEST(FormatDiagnostic, ReadsAsEditorsParseIt) {
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"p.q", 5, "syntax error", "while"}), "p.q:5: syntax error near 'while'");
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"p.q", 3, "syntax error", "\t"}), "p.q:3: syntax error near '\\t'");
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"p.q", 3, "syntax error", "\xC3"}), "p.q:3: syntax error near '\\xC3'");
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"p.q", 9, "syntax error", ""}), "p.q:9: syntax error at the end of the input");
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"lib.q", 2, "undefined function f", ""}), "lib.q:2: undefined function f");
  EXPECT_EQ(FormatDiagnostic(Diagnostic{"p.q", 0, "could not open", ""}), "p.q: could not open");
}

}  // namespace
}  // namespace quarn::runner
