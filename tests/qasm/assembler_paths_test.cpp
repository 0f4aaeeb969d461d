// The two ways a line is assembled and the reading of the text in pieces:
// a line in the form a compiler writes gives exactly what the same
// line in a general form gives, and a text gives the same result whatever
// the size of the pieces it arrives in.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "qasm/diagnostics.h"
#include "qasm/mnemonics.h"
#include "test_support.h"

namespace quarn::testing {
namespace {

// The outcome of one assembly: the code file image, or the problem and its line.
struct Outcome {
  bool Ok = false;
  std::string Image;
  int64_t Line = 0;
  std::string Problem;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.Ok) return out << "image of " << outcome.Image.size() << " bytes";
  return out << "line " << outcome.Line << ": " << outcome.Problem;
}

Outcome Finish(bool ok, const CodeFile& file, const AssemblyError& error) {
  if (ok) return {true, SerializeCodeFile(file), 0, ""};
  return {false, "", error.Line, error.Problem};
}

Outcome Whole(std::string_view text) {
  CodeFile file;
  AssemblyError error;
  const bool ok = Assemble(text, file, error);
  return Finish(ok, file, error);
}

// The text handed over [pieceSize] bytes at a time (or fewer, as a file may).
Outcome InPieces(std::string_view text, size_t pieceSize) {
  size_t at = 0;
  const TextSource source = [&](char* into, size_t size) {
    const size_t count = std::min({size, pieceSize, text.size() - at});
    std::copy_n(text.data() + at, count, into);
    at += count;
    return count;
  };
  CodeFile file;
  AssemblyError error;
  const bool ok = Assemble(source, 0, file, error, pieceSize);
  return Finish(ok, file, error);
}

// Numbers at the edges of what the fast path takes itself (up to ten
// digits) and of what fits in 32 bits.
const std::vector<std::string> kNumbers = {"0",          "-0",          "7",           "-1",         "99",
                                           "100",        "9999999",     "10000000",    "-12345678",  "0000000001",
                                           "2147483647", "-2147483648", "00000000001", "2147483648", "-2147483649",
                                           "4294967296", "99999999999", "-",           "--1",        "1-",
                                           "+1",         "1x",          ""};

// Lines of every compiler form, right and wrong, for every mnemonic the fast
// path knows, and lines that only look like one.
std::vector<std::string> CompilerFormLooking() {
  std::vector<std::string> lines = {"L7:", "L8:", "L0:", "L0007:", "L2147483647:", "L2147483648:", "L:", "L7",
                                    "L7::", "L-1:", "LT", "LTE", "JMP L7", "JMP L9", "JZ L07", "CALL L2147483647",
                                    "JNZ L", "JNZ 7", "JNZ L-1", "PUSHR R", "POPR 3", "PUSHR R-0", "MOD", "RETX",
                                    "PUSHDISPX 1", "ABCDEFGHI", "TOI", "BAND", "PUSHI  1", "PUSHI\t1", "NOP 1",
                                    "$SYMBOL f L7", "$SYMBOL f L9", "$SYMBOL  L7", "$SYMBOL a\tb L7", "$SYMBOL f L",
                                    "$SYMBOL f 7", "$SYMBOL f L7 x", "$SYMBOL " + std::string(255, 's') + " L7",
                                    "$SYMBOL " + std::string(256, 's') + " L7", "$SYMBOLS f L7"};
  for (const opcode_trans& row : OpcodeTable) {
    const std::string name(row.Mnemonic);
    lines.push_back(name);
    switch (row.Syntax) {
      case OperandSyntax::Integer:
        for (const std::string& number : kNumbers) lines.push_back(name + " " + number);
        break;
      case OperandSyntax::Register:
        for (const std::string& number : kNumbers) lines.push_back(name + " R" + number);
        break;
      case OperandSyntax::Label:
        for (const std::string& number : kNumbers) lines.push_back(name + " L" + number);
        break;
      default:
        break;
    }
  }
  return lines;
}

// Blanks around a line send it down the general path; they change nothing
// else for any of these lines.
TEST(AssemblerPaths, CompilerFormLinesGiveWhatTheirGeneralFormGives) {
  const std::string before = "$DATA 0\nL7:\nNOP\n";
  for (const std::string& line : CompilerFormLooking()) {
    SCOPED_TRACE(ShowInput(line));
    const Outcome general = Whole(before + " \t" + line + " \nL9:\nNOP\n");
    EXPECT_EQ(Whole(before + line + "\nL9:\nNOP\n"), general);
    EXPECT_EQ(Whole(before + line + "\r\nL9:\r\nNOP\r\n"), general);
    // The last line of a text, with and without its line end.
    const Outcome last = Whole(before + "L9:\n " + line + " ");
    for (std::string_view end : {"", "\n", "\r\n", "\r"})
      EXPECT_EQ(Whole(before + "L9:\n" + line + std::string(end)), last) << end.size();
  }
}

TEST(AssemblerPaths, CompilerFormLinesGiveTheirBytes) {
  CodeFile file = AssembleOrFail(
      "$DATA 0\r\nL1:\r\nPUSHI -2147483648\r\nPUSHDISP 2147483647\r\nPOPR R12\r\nJMP L1\r\nJZ L2\r\nL2:\r\n"
      "ADD\r\n$SYMBOL f L2\r\n");
  std::vector<uint8_t> expected = Bytes({0xB0, 0, 0, 0, 0x80, 0xB3, 0xFF, 0xFF, 0xFF, 0x7F, 0xB6, 12, 0, 0, 0,
                                         0xA0, 0, 0, 0, 0, 0xA2, 25, 0, 0, 0, 0x80});
  EXPECT_EQ(file.Code, expected);
  ASSERT_EQ(file.Symbols.size(), 1u);
  EXPECT_EQ(file.Symbols[0].Name, "f");
  EXPECT_EQ(file.Symbols[0].Address, 25);
}

// Texts whose lines and line ends fall on every position of a piece.
std::vector<std::string> PieceTexts() {
  std::string program = "$DATA 2\r\n$SYMBOL main L2\r\n$SYMBOL helper name L1\r\nL1:\r\nPUSHBP\r\nMSPBP\r\n"
                        "PUSHDISP -2\r\nPUSHS a string with blanks \r\nPUSHF 0.25\r\nCALLE cos\r\nJZ L3\r\n"
                        "L3:\r\n; a comment\r\n\r\n   12: ADD\r\n.BYTE 1 2 3\r\nRET\r\nL2:\r\nCALL L1\r\nHALT\r\n";
  std::string lf;
  for (char c : program)
    if (c != '\r') lf += c;
  return {
      "",
      "\n",
      "\r",
      "\r\n\r\n",
      program,
      lf,
      program.substr(0, program.size() - 1),  // ends in CR
      program.substr(0, program.size() - 2),  // no line end at all
      lf + "PUSHS " + std::string(5000, 'x') + "\nPUSHS\nPUSHS " + std::string(300, 'y'),
      "$DATA 0\nADD\rSUB\nADD\r\r\nRET\n",
      "$DATA 0\nL1:\nNOP\nL1:\n",
      "$DATA 0\nJMP L5\nNOP\n",
      program + "FOO",
      lf + "PUSHI 99999999999\n",
      "NOP\nNOP\n",
  };
}

TEST(AssemblerPaths, PiecesOfAnySizeGiveTheSameResult) {
  for (const std::string& text : PieceTexts()) {
    const Outcome whole = Whole(text);
    for (size_t pieceSize : {1, 2, 3, 5, 7, 8, 9, 16, 31, 64, 4096}) {
      SCOPED_TRACE(ShowInput(text) + " in pieces of " + std::to_string(pieceSize));
      EXPECT_EQ(InPieces(text, pieceSize), whole);
    }
  }
}

}  // namespace
}  // namespace quarn::testing
