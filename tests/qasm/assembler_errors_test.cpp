// Bad assembly text: each case gives one problem naming its line.

#include "qasm/diagnostics.h"
#include "test_support.h"

namespace quarn::testing {
namespace {

struct ErrorCase {
  std::string Text;
  // Lines count from 1, and blank and comment lines count too.
  int64_t Line;
  std::string Problem;  // the start of the expected problem text
};

// GoogleTest prints a failing parameter through this operator; without it the case would not be
// shown as readable text.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << ShowInput(c.Text); }

// One fixture serves all five tables; the first argument of each instantiation becomes part of the
// test name and tells which group failed.
class AssemblerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AssemblerErrors, FirstProblemIsReportedWithItsLine) {
  CodeFile file;
  AssemblyError error;
  // The error is read only after a failure, so a text that assembles against expectation ends the
  // test here.
  ASSERT_FALSE(Assemble(GetParam().Text, file, error));
  EXPECT_EQ(error.Line, GetParam().Line);
  // Comparing just the beginning lets a case leave out the tail of a long message. An expected
  // text that is longer than the actual one still fails, since substr stops at the end. The full
  // problem is printed on a mismatch.
  EXPECT_EQ(error.Problem.substr(0, GetParam().Problem.size()), GetParam().Problem) << error.Problem;
}

// Without this line a text fails with the missing $DATA problem before anything else can be
// tested. It is a std::string so that literals can be joined to it with +.
const std::string kData = "$DATA 0\n";

std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Mnemonics, AssemblerErrors,
    ::testing::Values(ErrorCase{kData + "FOO\n", 2, "unknown mnemonic FOO"},
                      ErrorCase{kData + "pushi 1\n", 2, "unknown mnemonic pushi (mnemonics are upper case)"},
                      ErrorCase{kData + "Lx:\n", 2, "unknown mnemonic Lx:"},
                      ErrorCase{kData + "MOD\n", 2, "no instruction for MOD"},
                      ErrorCase{kData + "NOP\r\nMOD\r\n", 3, "no instruction for MOD"}));

// The number cases sit one step beyond the signed 32-bit range, at 2147483648 and -2147483649, and
// the same upper limit holds for register numbers. A float needs digits on both sides of its
// point, so .5 and 5. are malformed, while 1E39 is well formed but too large. The texts with a 0
// byte are built with an explicit length of 10, because a string made from the bare literal would
// end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Operands, AssemblerErrors,
    ::testing::Values(
        ErrorCase{kData + "PUSHI\n", 2, "missing operand for PUSHI"},
        ErrorCase{kData + "PUSHI  \n", 2, "missing operand for PUSHI"},
        ErrorCase{kData + "CALLE\n", 2, "missing operand for CALLE"},
        ErrorCase{kData + "CALLE \n", 2, "missing operand for CALLE"},
        ErrorCase{kData + "JMP\n", 2, "missing operand for JMP"},
        ErrorCase{kData + "NOP 1\n", 2, "NOP takes no operand, found 1"},
        ErrorCase{kData + "PUSHI 1 2\n", 2, "extra operand 2 after PUSHI"},
        ErrorCase{kData + "PUSHR R1 R2\n", 2, "extra operand R2 after PUSHR"},
        ErrorCase{kData + "PUSHI x\n", 2, "malformed operand x"},
        ErrorCase{kData + "PUSHI 1.5\n", 2, "malformed operand 1.5"},
        ErrorCase{kData + "PUSHI +1\n", 2, "malformed operand +1"},
        ErrorCase{kData + "PUSHI 0x10\n", 2, "malformed operand 0x10"},
        ErrorCase{kData + "PUSHI -\n", 2, "malformed operand -"},
        ErrorCase{kData + "PUSHI 2147483648\n", 2, "number outside 32 bits: 2147483648"},
        ErrorCase{kData + "PUSHI -2147483649\n", 2, "number outside 32 bits: -2147483649"},
        ErrorCase{kData + "ADDSP 99999999999999999999\n", 2, "number outside 32 bits"},
        ErrorCase{kData + "PUSHR R2147483648\n", 2, "number outside 32 bits: R2147483648"},
        ErrorCase{kData + "JMP L4294967296\n", 2, "number outside 32 bits: L4294967296"},
        ErrorCase{kData + "PUSHR 0\n", 2, "malformed register 0 (expected Rn)"},
        ErrorCase{kData + "PUSHR R-1\n", 2, "malformed register R-1"},
        ErrorCase{kData + "POPR r0\n", 2, "malformed register r0"},
        ErrorCase{kData + "PUSHR R\n", 2, "malformed register R"},
        ErrorCase{kData + "JMP 5\n", 2, "malformed label 5 (expected Ln)"},
        ErrorCase{kData + "CALL L\n", 2, "malformed label L"},
        ErrorCase{kData + "JZ L1:\n", 2, "malformed label L1:"},
        ErrorCase{kData + "PUSHF abc\n", 2, "malformed float abc"},
        ErrorCase{kData + "PUSHF 1,5\n", 2, "malformed float 1,5"},
        ErrorCase{kData + "PUSHF inf\n", 2, "malformed float inf"},
        ErrorCase{kData + "PUSHF nan\n", 2, "malformed float nan"},
        ErrorCase{kData + "PUSHF 1E\n", 2, "malformed float 1E"},
        ErrorCase{kData + "PUSHF .5\n", 2, "malformed float .5"},
        ErrorCase{kData + "PUSHF 5.\n", 2, "malformed float 5."},
        ErrorCase{kData + "PUSHF 0x1p3\n", 2, "malformed float 0x1p3"},
        ErrorCase{kData + "PUSHF 1E39\n", 2, "float outside the 32-bit range: 1E39"},
        ErrorCase{kData + "PUSHF -3.5e38\n", 2, "float outside the 32-bit range"},
        ErrorCase{kData + std::string("PUSHS a\0b\n", 10), 2, "string holds a 0 byte"},
        ErrorCase{kData + std::string("CALLE c\0s\n", 10), 2, "name holds a 0 byte"}));

// Labels are compared by number, not by spelling, so L01 repeats L1. A definition must fill its
// line alone, which rules out an instruction after the colon. A jump to a label that is never
// defined is reported at the line of the jump.
INSTANTIATE_TEST_SUITE_P(
    Labels, AssemblerErrors,
    ::testing::Values(ErrorCase{kData + "JMP L7\n", 2, "undefined label L7"},
                      ErrorCase{kData + "L1:\nNOP\nL1:\n", 4, "duplicate label L1 (first defined on line 2)"},
                      ErrorCase{kData + "L1:\nL01:\n", 3, "duplicate label L1"},
                      ErrorCase{kData + "L1\n", 2, "malformed label definition L1 (expected Ln:)"},
                      ErrorCase{kData + "L1: NOP\n", 2, "malformed label definition L1: NOP"},
                      ErrorCase{kData + "L1x:\n", 2, "malformed label definition L1x:"},
                      ErrorCase{kData + "L99999999999:\n", 2, "number outside 32 bits: L99999999999"},
                      ErrorCase{kData + "12 PUSHI 1\n", 2, "malformed line 12 PUSHI 1"},
                      // Of an undefined jump target and an undefined symbol label, the earlier line counts.
                      ErrorCase{kData + "JMP L7\n$SYMBOL main L8\n", 2, "undefined label L7"},
                      ErrorCase{kData + "$SYMBOL main L8\nJMP L7\n", 2, "$SYMBOL names undefined label L8"}));

INSTANTIATE_TEST_SUITE_P(
    Header, AssemblerErrors,
    ::testing::Values(
        ErrorCase{"NOP\n", 1, "missing $DATA line"},
        ErrorCase{"\r\n; comment\r\n  NOP\r\n", 3, "missing $DATA line"},
        ErrorCase{"L1:\n$SYMBOL main L1\n", 1, "missing $DATA line"},
        ErrorCase{"$DATA 1\nNOP\n$DATA 1\n", 3, "repeated $DATA line (the first is line 1)"},
        ErrorCase{"$DATA -1\n", 1, "negative data size -1"},
        ErrorCase{"$DATA 16777217\n", 1, "data size 16777217 larger than 16777216"},
        ErrorCase{"NOP\n$DATA 2147483647\n", 2, "data size 2147483647 larger than 16777216"},
        ErrorCase{"$DATA\n", 1, "missing data size after $DATA"},
        ErrorCase{"$DATA x\n", 1, "malformed data size x"},
        ErrorCase{"$DATA 1 2\n", 1, "malformed data size 1 2"},
        ErrorCase{"$DATA 4294967296\n", 1, "number outside 32 bits: 4294967296"},
        ErrorCase{kData + "$SYMBOL main L3\n", 2, "$SYMBOL names undefined label L3"},
        ErrorCase{kData + "L1:\n$SYMBOL " + std::string(256, 'x') + " L1\n", 3, "symbol name longer than 255 bytes"},
        ErrorCase{kData + std::string("L1:\n$SYMBOL m\0n L1\n", 19), 3, "symbol name holds a 0 byte"},
        ErrorCase{kData + "$SYMBOL main\n", 2, "malformed $SYMBOL line (expected $SYMBOL name Ln)"},
        ErrorCase{kData + "$SYMBOL\n", 2, "malformed $SYMBOL line"},
        ErrorCase{kData + "$SYMBOL main X1\n", 2, "malformed label X1"},
        ErrorCase{kData + "$SYMBOLS main L1\n", 2, "unknown directive $SYMBOLS"},
        ErrorCase{kData + "$FOO\n", 2, "unknown directive $FOO"}));

// Byte values are plain digits: -1 is malformed because of its sign, while 256 and 99999999999 are
// read as numbers and found too large. After the address, .SYMBOL takes the name as byte values,
// so 256 times 65 makes a name one byte over the limit.
INSTANTIATE_TEST_SUITE_P(
    RawDirectives, AssemblerErrors,
    ::testing::Values(ErrorCase{kData + ".BYTE\n", 2, ".BYTE needs at least one value"},
                      ErrorCase{kData + ".BYTE 1 256\n", 2, "byte value outside 0 to 255: 256"},
                      ErrorCase{kData + ".BYTE 99999999999\n", 2, "byte value outside 0 to 255"},
                      ErrorCase{kData + ".BYTE -1\n", 2, "malformed byte value -1"},
                      ErrorCase{kData + ".BYTE x\n", 2, "malformed byte value x"},
                      ErrorCase{kData + ".SYMBOL\n", 2, "missing address"},
                      ErrorCase{kData + ".SYMBOL L1\n", 2, "malformed address L1"},
                      ErrorCase{kData + ".SYMBOL 0 300\n", 2, "byte value outside 0 to 255: 300"},
                      ErrorCase{kData + ".SYMBOL 0" + Repeat(" 65", 256) + "\n", 2,
                                "symbol name longer than 255 bytes"},
                      ErrorCase{kData + ".WORD 1\n", 2, "unknown directive .WORD"}));

// The word has 106 characters: six up to the m, then 100 times Y. The message keeps the first 60,
// which are those six and 54 of the Y, and adds three dots. The escape character becomes a
// question mark; the printable characters after it stay.
TEST(AssemblerErrorText, InputInMessagesIsShortenedAndMadePrintable) {
  CodeFile file;
  AssemblyError error;
  ASSERT_FALSE(Assemble("$DATA 0\nX\x1b[31m" + std::string(100, 'Y') + "\n", file, error));
  EXPECT_EQ(error.Problem, "unknown mnemonic X?[31m" + std::string(54, 'Y') + "...");
}

TEST(AssemblerErrorText, DiagnosticNamesFileAndLine) {
  EXPECT_EQ(FormatDiagnostic("prog.asm", 12, "unknown mnemonic FOO"), "qasm: prog.asm(12): unknown mnemonic FOO");
  EXPECT_EQ(FormatDiagnostic("prog.asm", 0, "cannot open file"), "qasm: prog.asm: cannot open file");
}

}  // namespace
}  // namespace quarn::testing
