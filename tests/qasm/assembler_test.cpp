// Encoding of assembly text: the two worked programs, operand forms, line
// handling, labels and symbols.

#include <algorithm>
#include <cstring>

#include "test_support.h"

namespace quarn::testing {
namespace {

// The symbol line names L2 before the label is defined, so its address can be filled in only once
// the labels are known. No code precedes L2, so main ends up at offset 0.
constexpr std::string_view kCosProgram =
    "$DATA 1\r\n$SYMBOL main L2\r\nL2:\r\nPUSHBP\r\nMSPBP\r\nPUSHF 0.5\r\nCALLE cos\r\nPOPR R0\r\n"
    "PUSHR R0\r\nTRAP\r\nMBPSP\r\nPOPBP\r\nRET\r\n";

// add takes offsets 0 to 30 and main 31 to 55. The call names L1, so its operand is 0, while L2
// gives main the address 31.
constexpr std::string_view kAddProgram =
    "$DATA 1\r\n$SYMBOL add L1\r\n$SYMBOL main L2\r\nL1:\r\nPUSHBP\r\nMSPBP\r\nPUSHDISP -2\r\n"
    "PUSHDISP -3\r\nADD\r\nPOPDISP -3\r\nMBPSP\r\nPOPBP\r\nMTSD 1\r\nSUBSP 1\r\nRET\r\nL2:\r\nPUSHBP\r\n"
    "MSPBP\r\nPUSHI 1\r\nPUSHI 2\r\nCALL L1\r\nPOPR R0\r\nMBPSP\r\nPOPBP\r\nRET\r\n";

// The image is two little-endian 32-bit sizes, the code, then one record per symbol: a length
// byte, the name and a 32-bit address. The code size 26 is six one-byte instructions plus four of
// five bytes: PUSHF, CALLE, POPR and PUSHR.
TEST(AssemblerPrograms, CosProgramGivesItsCodeFile) {
  std::vector<uint8_t> expected = Bytes({26, 0, 0, 0, 1, 0, 0, 0,                           // header
                                         0xE0, 0xE3, 0xB1, 0x00, 0x00, 0x00, 0x3F,           // PUSHF 0.5
                                         0xA4, 'c', 'o', 's', 0,                             // CALLE cos
                                         0xB6, 0, 0, 0, 0, 0xB5, 0, 0, 0, 0,                 // POPR/PUSHR R0
                                         0x72, 0xE2, 0xE1, 0xA5,                             // TRAP ... RET
                                         4, 'm', 'a', 'i', 'n', 0, 0, 0, 0});                // main at 0
  EXPECT_EQ(ImageOf(kCosProgram), ToImage(expected));
}

TEST(AssemblerPrograms, AddProgramGivesItsCodeFile) {
  std::vector<uint8_t> expected = Bytes({56, 0, 0, 0, 1, 0, 0, 0});
  std::vector<uint8_t> add = Bytes({0xE0, 0xE3, 0xB3, 0xFE, 0xFF, 0xFF, 0xFF, 0xB3, 0xFD, 0xFF, 0xFF, 0xFF, 0x80,
                                    0xB4, 0xFD, 0xFF, 0xFF, 0xFF, 0xE2, 0xE1, 0xE6, 1, 0, 0, 0, 0xE5, 1, 0, 0, 0,
                                    0xA5});
  std::vector<uint8_t> main = Bytes({0xE0, 0xE3, 0xB0, 1, 0, 0, 0, 0xB0, 2, 0, 0, 0, 0xA3, 0, 0, 0, 0,  // CALL 0
                                     0xB6, 0, 0, 0, 0, 0xE2, 0xE1, 0xA5});
  // The length 31 is used again below as the address of main, and with the 25 bytes of main it
  // makes the code size 56 in the header. A change to either array must change these numbers too.
  ASSERT_EQ(add.size(), 31u);
  expected.insert(expected.end(), add.begin(), add.end());
  expected.insert(expected.end(), main.begin(), main.end());
  for (int b : std::initializer_list<int>{3, 'a', 'd', 'd', 0, 0, 0, 0, 4, 'm', 'a', 'i', 'n', 31, 0, 0, 0}) expected.push_back(uint8_t(b));
  EXPECT_EQ(ImageOf(kAddProgram), ToImage(expected));
}

TEST(AssemblerLines, LineEndsAndFinalLineDoNotMatter) {
  std::string lf(kAddProgram);
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  // Dropping the last character removes the final line feed, which leaves RET on a line that is
  // closed only by the end of the text.
  std::string unterminated = lf.substr(0, lf.size() - 1);
  std::string crlf = ImageOf(kAddProgram);
  EXPECT_EQ(ImageOf(lf), crlf);
  EXPECT_EQ(ImageOf(unterminated), crlf);
}

// Blank lines, a comment and a lone offset prefix such as 7: add no code, and a text without $DATA
// is accepted with a data size of 0. What remains is the 8-byte header with both sizes zero.
TEST(AssemblerLines, TextWithoutInstructionsGivesAnEmptyCodeFile) {
  for (std::string_view text : {"", "\r\n", "  \n\t\n", "; a comment\r\n\r\n", "   7:\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ImageOf(text), std::string(8, '\0'));
  }
}

TEST(AssemblerLines, DataLineAloneGivesTheDataSize) {
  EXPECT_EQ(ImageOf("$DATA 3\r\n"), ToImage(Bytes({0, 0, 0, 0, 3, 0, 0, 0})));
  // The largest data size the VM takes.
  EXPECT_EQ(ImageOf("NOP\n$DATA 16777216\n"), ToImage(Bytes({1, 0, 0, 0, 0, 0, 0, 1, 0x70})));
}

// Copies the bit pattern instead of converting the value, so that 0.0 and -0.0 expect different
// bytes. 0.5 has the bits 0x3F000000 and gives 00 00 00 3F after the opcode.
std::vector<uint8_t> FloatBytes(uint8_t opcode, float value) {
  std::vector<uint8_t> bytes{opcode};
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendLE(bytes, bits);
  return bytes;
}

std::vector<uint8_t> IntBytes(uint8_t opcode, int32_t value) {
  std::vector<uint8_t> bytes{opcode};
  AppendLE(bytes, value);
  return bytes;
}

// The two extra bytes are the opcode and the closing NUL, which the zero fill already supplies:
// cos takes 5 bytes, an empty string 2.
std::vector<uint8_t> StringBytes(uint8_t opcode, std::string_view text) {
  std::vector<uint8_t> bytes(text.size() + 2, 0);
  bytes[0] = opcode;
  std::memcpy(bytes.data() + 1, text.data(), text.size());
  return bytes;
}

struct EncodingCase {
  std::string Line;
  std::vector<uint8_t> Code;
};

class AssemblerEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The line gets a text of its own, so its code starts at offset 0 and can be compared whole. The
// header and symbols are not checked here.
TEST_P(AssemblerEncoding, LineGivesItsBytes) {
  CodeFile file = AssembleOrFail("$DATA 0\n" + GetParam().Line + "\n");
  EXPECT_EQ(file.Code, GetParam().Code);
}

// GoogleTest finds this overload through the namespace of the type. Printing a std::string puts
// quotes around the line and escapes tabs, so blanks at its ends show in a failure message.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.Line)); }

// Integers may have leading zeros and blanks around them. PUSHS and CALLE instead lose just the
// one blank or tab after the mnemonic: with two blanks the second belongs to the string, and
// trailing blanks, quotes, backslashes and semicolons stay in it too. A float is rounded to the
// nearest single, so 1E20 and 1.00000002004088E20 give the same bytes, and -1e-50 keeps its sign
// as -0. An offset before a colon, as in 12:, adds no bytes.
INSTANTIATE_TEST_SUITE_P(
    Operands, AssemblerEncoding,
    ::testing::Values(
        EncodingCase{"PUSHI 0", IntBytes(0xB0, 0)}, EncodingCase{"PUSHI -2147483648", IntBytes(0xB0, INT32_MIN)},
        EncodingCase{"PUSHI 2147483647", IntBytes(0xB0, INT32_MAX)}, EncodingCase{"PUSHI 007", IntBytes(0xB0, 7)},
        EncodingCase{"PUSHI 00000000007", IntBytes(0xB0, 7)}, EncodingCase{"PUSHI  7", IntBytes(0xB0, 7)},
        EncodingCase{"PUSHI -0000000002147483648", IntBytes(0xB0, INT32_MIN)},
        EncodingCase{"PUSHI -0", IntBytes(0xB0, 0)}, EncodingCase{"PUSHDISP -2", IntBytes(0xB3, -2)},
        EncodingCase{"POPDISP 4", IntBytes(0xB4, 4)}, EncodingCase{"ADDSP 3", IntBytes(0xE4, 3)},
        EncodingCase{"SUBSP -1", IntBytes(0xE5, -1)}, EncodingCase{"MTSD 1", IntBytes(0xE6, 1)},
        EncodingCase{"PUSHR R0", IntBytes(0xB5, 0)}, EncodingCase{"POPR R2147483647", IntBytes(0xB6, INT32_MAX)},
        EncodingCase{"PUSHF 0.5", FloatBytes(0xB1, 0.5f)}, EncodingCase{"PUSHF -2.5", FloatBytes(0xB1, -2.5f)},
        EncodingCase{"PUSHF 1E20", FloatBytes(0xB1, 1E20f)},
        EncodingCase{"PUSHF 1.00000002004088E20", FloatBytes(0xB1, 1E20f)},
        EncodingCase{"PUSHF 9.99999974737875E-6", FloatBytes(0xB1, 0.00001f)},
        EncodingCase{"PUSHF 0.100000001490116", FloatBytes(0xB1, 0.1f)},
        EncodingCase{"PUSHF 0.1", FloatBytes(0xB1, 0.1f)}, EncodingCase{"PUSHF 3", FloatBytes(0xB1, 3.0f)},
        EncodingCase{"PUSHF 1e-50", FloatBytes(0xB1, 0.0f)}, EncodingCase{"PUSHF -1e-50", FloatBytes(0xB1, -0.0f)},
        EncodingCase{"PUSHF 1E-45", FloatBytes(0xB1, 1E-45f)},
        EncodingCase{"PUSHF 3.4028235E38", FloatBytes(0xB1, 3.4028235E38f)},
        EncodingCase{"PUSHS", StringBytes(0xB2, "")}, EncodingCase{"PUSHS ", StringBytes(0xB2, "")},
        EncodingCase{"PUSHS  two  spaces ", StringBytes(0xB2, " two  spaces ")},
        EncodingCase{"PUSHS a\\\"b", StringBytes(0xB2, "a\\\"b")},
        EncodingCase{"PUSHS ; not a comment", StringBytes(0xB2, "; not a comment")},
        EncodingCase{"PUSHS\tx", StringBytes(0xB2, "x")}, EncodingCase{"CALLE cos", StringBytes(0xA4, "cos")},
        EncodingCase{"CALLE  cos ", StringBytes(0xA4, " cos ")}, EncodingCase{"TOI", Bytes({0xD1})},
        EncodingCase{"TOF", Bytes({0xD0})}, EncodingCase{"TOS", Bytes({0xD4})}, EncodingCase{"BAND", Bytes({0x90})},
        EncodingCase{"BOR", Bytes({0x91})}, EncodingCase{"NOP  \t", Bytes({0x70})},
        EncodingCase{"  \tPUSHI 5", IntBytes(0xB0, 5)}, EncodingCase{"PUSHI\t 5 \t", IntBytes(0xB0, 5)},
        EncodingCase{".BYTE 0 255 7", Bytes({0, 255, 7})}, EncodingCase{"   12: PUSHI 1", IntBytes(0xB0, 1)},
        EncodingCase{"0:.BYTE 9", Bytes({9})}, EncodingCase{"; PUSHI 1", Bytes({})}));

TEST(AssemblerLabels, ForwardAndBackwardReferencesGetCodeOffsets) {
  CodeFile file = AssembleOrFail(
      "$DATA 0\nJMP L2\nL1:\nNOP\nL2:\nJZ L1\nCALL L3\nJNZ L02\nL3:\n");
  // JMP fills 0 to 4 and NOP sits at 5, so L1 is 5 and L2 is 6. JZ, CALL and JNZ fill 6 to 20,
  // which puts L3 at 21, the end of the code, where a label is still a valid target. L02 reads as
  // L2 and gives 6.
  std::vector<uint8_t> expected = IntBytes(0xA0, 6);
  expected.push_back(0x70);
  for (auto part : {IntBytes(0xA2, 5), IntBytes(0xA3, 21), IntBytes(0xA1, 6)})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(file.Code, expected);
}

// Label numbers far apart and close together, defined in an order that lets
// later labels reach past earlier far ones: each jump finds its own label.
TEST(AssemblerLabels, EveryNumberFindsItsDefinitionAndDuplicatesAreCaught) {
  std::vector<int32_t> labels = {2147483647, 9000, 0, 700000};
  for (int32_t n = 1; n <= 6000; ++n) labels.push_back(n);
  labels.push_back(12000);
  // Each label gets a one-byte NOP, so the label at index i lies at offset i. The jumps come after
  // the last label.
  std::string text = "$DATA 0\n";
  for (int32_t label : labels) text += "L" + std::to_string(label) + ":\nNOP\n";
  for (int32_t label : labels) text += "JMP L" + std::to_string(label) + "\n";
  CodeFile file = AssembleOrFail(text);
  ASSERT_EQ(file.Code.size(), labels.size() * 6);
  for (size_t i = 0; i < labels.size(); ++i) {
    int32_t target = 0;
    // Skips the block of NOPs, i whole jumps and the opcode of this jump to reach its 4-byte
    // target. memcpy is used because that position need not be aligned.
    std::memcpy(&target, file.Code.data() + labels.size() + i * 5 + 1, 4);
    EXPECT_EQ(target, static_cast<int32_t>(i)) << "L" << labels[i];
  }

  for (int32_t again : {9000, 2147483647, 0, 3000, 12000}) {
    CodeFile failed;
    AssemblyError error;
    EXPECT_FALSE(Assemble(text + "L" + std::to_string(again) + ":\n", failed, error));
    const size_t first = std::find(labels.begin(), labels.end(), again) - labels.begin();
    EXPECT_EQ(error.Problem, "duplicate label L" + std::to_string(again) + " (first defined on line " +
                                 std::to_string(2 + 2 * first) + ")");
  }
}

TEST(AssemblerSymbols, RecordsFollowTheOrderOfTheirLines) {
  // 255 is the longest name that the one-byte length of a symbol record can express.
  std::string longName(255, 'n');
  CodeFile file = AssembleOrFail("$SYMBOL zeta L2\n$DATA 0\nL1:\nNOP\n$SYMBOL two words L1\nL2:\nNOP\n"
                                 "$SYMBOL  L1\n$SYMBOL zeta L1\n$SYMBOL " + longName + " L2\n.SYMBOL -5 65 0 66\n");
  // The second zeta is a record of its own and does not replace the first, so six lines give six
  // records.
  ASSERT_EQ(file.Symbols.size(), 6u);
  EXPECT_EQ(file.Symbols[0].Name, "zeta");
  EXPECT_EQ(file.Symbols[0].Address, 1);
  // The last word of the line is the label and the text before it is the name, so a name may
  // contain blanks. Two blanks before L1 give the empty name of the next record.
  EXPECT_EQ(file.Symbols[1].Name, "two words");
  EXPECT_EQ(file.Symbols[1].Address, 0);
  EXPECT_EQ(file.Symbols[2].Name, "");
  EXPECT_EQ(file.Symbols[3].Address, 0);
  EXPECT_EQ(file.Symbols[4].Name, longName);
  // .SYMBOL takes the address first and then the name as byte values: 65 0 66 is A, NUL, B. The
  // explicit length 3 is needed because a plain literal would end at the NUL.
  EXPECT_EQ(file.Symbols[5].Name, std::string("A\0B", 3));
  EXPECT_EQ(file.Symbols[5].Address, -5);
}

}  // namespace
}  // namespace quarn::testing
