/*
 * Compiles small programs and compares the assembly text they produce with complete expected
 * listings. Each case goes through one parameterized test, which hands the source to AssemblyOf
 * and shows the compiler's console only when the texts differ. Because whole files are compared, a
 * change in label numbering, instruction order, number format or line ends fails a case even if
 * the program would still run the same.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "program_runner.h"

namespace quarn::e2e {
namespace {

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  // The last line gets its CR LF too, so a listing built here ends with a line end.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A source (lines ended by "\n") and its ".asm" file, byte for byte.
struct AssemblyCase {
  // Also becomes the suffix of the test's name, so it must be unique among the cases and hold only
  // characters GoogleTest accepts there.
  const char* Name;
  const char* Source;
  // Empty when the compile is expected to fail and leave no code.
  std::string Assembly;
};

class AssemblyTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(AssemblyTest, WritesTheExpectedFile) {
  std::string console;
  // AssemblyOf fills the console text during the comparison, before a failure message would stream
  // it.
  EXPECT_EQ(AssemblyOf(GetParam().Source, &console), GetParam().Assembly) << console;
}

// GoogleTest finds this overload by argument type; without it, a failing case would be printed as
// raw bytes instead of its name.
void PrintTo(const AssemblyCase& c, std::ostream* out) { *out << c.Name; }

// Parameters lie below the base in the order pushed: in add, a is at -3 and b at -2, and the
// result overwrites a. A prototype uses up a label number as well, so with cos declared first,
// main gets L2. Folding truncates toward zero, (1 - 8) / 2 giving -3 and 1 + 2.5 stored in an int
// giving 3, but 2147483647 + 1 and 2.5 + 1.5 stay as ADD for the run. Float constants show their
// single-precision value in 15 digits, so 0.1 is written as 0.100000001490116.
INSTANTIATE_TEST_SUITE_P(
    Examples, AssemblyTest,
    ::testing::Values(
        AssemblyCase{"CountAddMain",
                     "int count;\n"
                     "int add(int a, int b) { return a + b; }\n"
                     "void main() { count = add(1, 2); }\n",
                     Lines({"$DATA 1", "$SYMBOL add L1", "$SYMBOL main L2", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -3",
                            "PUSHDISP -2", "ADD", "POPDISP -3", "MBPSP", "POPBP", "MTSD 1", "SUBSP 1", "RET", "L2:",
                            "PUSHBP", "MSPBP", "PUSHI 1", "PUSHI 2", "CALL L1", "POPR R0", "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"Overview",
                     "float cos(float x);\n"
                     "float r;\n"
                     "void main() { r = cos(0.5); do r; }\n",
                     Lines({"$DATA 1", "$SYMBOL main L2", "L2:", "PUSHBP", "MSPBP", "PUSHF 0.5", "CALLE cos", "POPR R0",
                            "PUSHR R0", "TRAP", "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"IfElseLabels", "void f(int x) { if (x > 0) do 1; else do 2; }\n",
                     Lines({"$DATA 0", "$SYMBOL f L1", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -2", "PUSHI 0", "GT",
                            "JZ L3", "L2:", "PUSHI 1", "TRAP", "JMP L4", "L3:", "PUSHI 2", "TRAP", "L4:", "MBPSP",
                            "POPBP", "MTSD 1", "SUBSP 1", "RET"})},
        AssemblyCase{"Loop", "void main() { int i; for (i = 0; i < 3; i = i + 1) do i; }\n",
                     Lines({"$DATA 0", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "ADDSP 1", "PUSHI 0",
                            "POPDISP 1", "L2:", "PUSHDISP 1", "TRAP", "PUSHDISP 1", "PUSHI 1", "ADD", "POPDISP 1",
                            "PUSHDISP 1", "PUSHI 3", "LT", "JNZ L2", "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"DoWithString", "void main() { do \"beep\"; do \"two words\"; do \"\"; }\n",
                     Lines({"$DATA 0", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "PUSHS beep", "TRAP",
                            "PUSHS two words", "TRAP", "PUSHS ", "TRAP", "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"ComparisonIntoBool", "bool b;\nvoid f(int x) { b = x > 1; }\n",
                     Lines({"$DATA 1", "$SYMBOL f L1", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -2", "PUSHI 1", "GT",
                            "POPR R0", "MBPSP", "POPBP", "MTSD 1", "SUBSP 1", "RET"})},
        AssemblyCase{"FloatTexts", "float f;\nvoid main() { f = 0.1; f = 100000000000000000000.0; f = 0.00001; }\n",
                     Lines({"$DATA 1", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "PUSHF 0.100000001490116",
                            "POPR R0", "PUSHF 1.00000002004088E20", "POPR R0", "PUSHF 9.99999974737875E-6", "POPR R0",
                            "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"Folding",
                     "int x;\nfloat f;\n"
                     "void main() { x = 2 + 3 * 4; x = (1 - 8) / 2; x = (1 - 8) % 2; x = 2.5; f = 3; x = 1 + 2.5;\n"
                     "  f = 2.5 + 1.5; x = -5; x = 6 & 3; x = 2147483647 + 1; }\n",
                     Lines({"$DATA 2", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "PUSHI 14", "POPR R0", "PUSHI -3",
                            "POPR R0", "PUSHI -1", "POPR R0", "PUSHI 2", "POPR R0", "PUSHF 3", "POPR R1", "PUSHI 3",
                            "POPR R0", "PUSHF 2.5", "PUSHF 1.5", "ADD", "POPR R1", "PUSHI -5", "POPR R0", "PUSHI 2",
                            "POPR R0", "PUSHI 2147483647", "PUSHI 1", "ADD", "POPR R0", "MBPSP", "POPBP", "RET"})},
        AssemblyCase{"ResultWithoutParameters", "int one() { return 1; }\n",
                     Lines({"$DATA 0", "$SYMBOL one L1", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -1", "PUSHDISP 0",
                            "MSPBP", "PUSHI 1", "POPDISP -3", "MBPSP", "POPBP", "MTSD 1", "SUBSP 1", "RET"})},
        AssemblyCase{"TypeErrorLeavesTheFileEmpty", "bool b;\nvoid main() { b = 1; }\n", ""}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quarn::e2e
