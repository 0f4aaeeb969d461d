// Every instruction of the table: its encoding, and the round trip through
// the listing (assemble, list, assemble again gives identical bytes).

#include "qasm/listing.h"
#include "qasm/mnemonics.h"
#include "test_support.h"

namespace quarn::testing {
namespace {

// Operand texts that exercise the edges of each operand form.
std::vector<std::string> SampleOperands(OperandSyntax syntax) {
  // None returns one empty operand, since an empty list would leave its instruction out of the
  // text. L1 to L3 must match the labels the test defines. Some strings look like a comment or a
  // directive and must still be taken as plain text.
  switch (syntax) {
    case OperandSyntax::None:
      return {""};
    case OperandSyntax::Integer:
      return {"0", "-1", "7", "2147483647", "-2147483648"};
    case OperandSyntax::Register:
      return {"R0", "R7", "R2147483647"};
    case OperandSyntax::Label:
      return {"L1", "L2", "L3"};
    case OperandSyntax::Float:
      return {"0.5", "-2.5", "0", "-0", "1E20", "9.99999974737875E-6", "3.4028235E38", "1.4E-45", "0.1"};
    case OperandSyntax::String:
      return {"", " ", "hello world", "  padded  ", "tab\there", "; semicolon", "$DATA 5", "\xe9t\xe9"};
    case OperandSyntax::Name:
      return {"cos", "two words", " lead"};
  }
  // Reached for a syntax that has no case above. The mnemonic then never enters the text, and the
  // search for it in the listing fails.
  return {};
}

// The opcode plus either text with a closing NUL or a 32-bit value: hello world has 11 characters
// and takes 13 bytes, PUSHI 7 takes 5.
size_t EncodedLength(OperandSyntax syntax, const std::string& operand) {
  if (syntax == OperandSyntax::String || syntax == OperandSyntax::Name) return operand.size() + 2;
  return syntax == OperandSyntax::None ? 1 : 5;
}

class InstructionTable : public ::testing::TestWithParam<opcode_trans> {};

TEST_P(InstructionTable, EncodesAndRoundTripsThroughTheListing) {
  const opcode_trans& row = GetParam();
  OperandSyntax syntax = row.Syntax;
  std::string text = "$DATA 3\n$SYMBOL main L1\nL1:\n";
  std::vector<size_t> offsets;
  size_t offset = 0;
  for (const std::string& operand : SampleOperands(syntax)) {
    text += std::string(row.Mnemonic) + (syntax == OperandSyntax::None ? "" : " " + operand) + "\n";
    offsets.push_back(offset);
    offset += EncodedLength(syntax, operand);
    // For a jump this gives a target at the start (L1 at 0), one between instructions (L2 at 5)
    // and one at the end of the code (L3 at 15).
    if (offsets.size() == 1) text += "L2:\n";
  }
  text += "L3:\n";

  CodeFile file = AssembleOrFail(text);
  ASSERT_EQ(file.Code.size(), offset);
  for (size_t at : offsets) EXPECT_EQ(file.Code[at], row.Opcode) << "at " << at;

  std::string listing = ListCodeFile(file, "table.cod");
  EXPECT_NE(listing.find(": " + std::string(row.Mnemonic)), std::string::npos) << listing;
  // .BYTE lines would assemble back to the same bytes, so the round trip below could not tell that
  // an instruction had lost its text form.
  EXPECT_EQ(listing.find(".BYTE"), std::string::npos) << listing;
  CodeFile relisted = AssembleOrFail(listing);
  EXPECT_EQ(SerializeCodeFile(relisted), SerializeCodeFile(file)) << listing;
  EXPECT_EQ(ListCodeFile(relisted, "table.cod"), listing);
}

}  // namespace
}  // namespace quarn::testing

// The printer looks for PrintTo beside the row type, in quarn.
namespace quarn {
void PrintTo(const opcode_trans& row, std::ostream* out) { *out << row.Mnemonic; }
}  // namespace quarn

namespace quarn::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(AllInstructions, InstructionTable, ::testing::ValuesIn(OpcodeTable),
                         [](const ::testing::TestParamInfo<opcode_trans>& info) {
                           // GoogleTest needs names that are unique and made of letters, digits
                           // and underscores, so each mnemonic in the table has to meet that too.
                           return std::string(info.param.Mnemonic);
                         });

}  // namespace
}  // namespace quarn::testing
