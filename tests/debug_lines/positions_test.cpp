// Source positions of small programs, from the compiler's debug lines through
// the assembler's code-offset map: each instruction named in a case must sit
// at the code offsets of its source line.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/in_memory.h"
#include "qasm/code_file.h"
#include "qasm/debug_assembly.h"
#include "qasm/listing.h"
#include "quarn/debug_map.h"

namespace quarn {
namespace {

struct Compiled {
  std::string Assembly;
  std::string DebugLines;
  std::string CodeFile;
  std::vector<uint8_t> DebugMap;
};

// Only the texts in files can be required; any other name gives nullopt. The main source is
// compiled under the name p.q, so expected positions in it begin with "p.q:". Failures here are
// EXPECTs, so the function still returns after one, perhaps with an empty code file or map.
Compiled CompileAndAssemble(const std::string& source, const std::map<std::string, std::string>& files = {}) {
  const AssemblyResult compiled =
      CompileToAssembly("p.q", source, [&](const std::string& name) -> std::optional<std::string> {
        const auto found = files.find(name);
        if (found == files.end()) return std::nullopt;
        return found->second;
      });
  EXPECT_TRUE(compiled.Succeeded) << compiled.Console;
  Compiled out{compiled.Assembly, compiled.DebugLines, {}, {}};
  AssemblyError error;
  EXPECT_TRUE(AssembleWithDebugLines(out.Assembly, out.DebugLines, out.CodeFile, out.DebugMap, error)) << error.Problem;
  return out;
}

// The listing of a code file with its map, each instruction as "MNEMONIC
// operand @ file:line" (the offset field dropped), and labels as they are.
std::vector<std::string> PlacedInstructions(const Compiled& compiled) {
  CodeFile file;
  std::string problem;
  EXPECT_TRUE(ParseCodeFile(compiled.CodeFile, file, problem)) << problem;
  CodeDebugMap map;
  // This overload also takes a key made from the code file's bytes, while the later tests read the
  // map without one.
  EXPECT_EQ(ReadDebugMap(compiled.DebugMap.data(), compiled.DebugMap.size(),
                         CodeFileKey::Of(compiled.CodeFile.data(), compiled.CodeFile.size()), map),
            DebugMapStatus::Valid);
  std::istringstream listing(ListCodeFile(file, "p.cod", &map));
  std::vector<std::string> placed;
  // No expected string carries "?", so an instruction listed before the first position comment
  // cannot match a case.
  std::string position = "?";
  for (std::string line; std::getline(listing, line);) {
    const size_t colon = line.find(": ");
    // A position comment is told from the listing's header comments by its colon and by the
    // absence of "listing" and "code size". A source file with "listing" in its name would
    // therefore be skipped too.
    if (line.rfind("; ", 0) == 0) {
      if (line.find(':') != std::string::npos && line.find("listing") == std::string::npos &&
          line.find("code size") == std::string::npos)
        position = line.substr(2);
    } else if (line.rfind("    ", 0) == 0 && colon != std::string::npos) {
      // The text up to the first ": " is the dropped offset field. The position stays in force
      // until the next position comment, so all instructions listed under one comment share it.
      placed.push_back(line.substr(colon + 2) + " @ " + position);
    }
  }
  return placed;
}

struct PositionCase {
  const char* Name;
  std::string Source;
  // Texts for require, keyed by the name written in the source. The main program is not among
  // them.
  std::map<std::string, std::string> Files;
  // Instructions with the position they must carry; each is looked for in
  // code order after the one before.
  std::vector<std::string> Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PositionCase& test, std::ostream* out) { *out << test.Name; }

class PositionsTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionsTest, InstructionsCarryTheirSourceLines) {
  const PositionCase& test = GetParam();
  const Compiled compiled = CompileAndAssemble(test.Source, test.Files);
  // Without a map no instruction has a position, so the test stops here instead of failing once
  // for each expectation.
  ASSERT_FALSE(compiled.DebugMap.empty());
  const std::vector<std::string> placed = PlacedInstructions(compiled);
  size_t at = 0;
  std::string all;
  for (const std::string& line : placed) all += line + "\n";
  // The index only moves forward. Instructions that a case does not name are passed over, but a
  // named one that lies before the last match runs the search to the end and fails.
  for (const std::string& expected : test.Expected) {
    while (at < placed.size() && placed[at] != expected) ++at;
    ASSERT_LT(at, placed.size()) << "missing, or out of order: " << expected << "\nin:\n" << all;
  }
}

const PositionCase kCases[] = {
    {"Statements",
     "int g;\r\nvoid main()\r\n{\r\n  g = 5;\r\n  g = g + 6;\r\n  do \"x\";\r\n}\r\n",
     {},
     {"PUSHBP @ p.q:2", "PUSHI 5 @ p.q:4", "POPR R0 @ p.q:4", "PUSHR R0 @ p.q:5", "PUSHI 6 @ p.q:5",
      "ADD @ p.q:5", "PUSHS x @ p.q:6", "TRAP @ p.q:6", "RET @ p.q:2"}},
    {"ExpressionOverLines",
     "int f(int a, int b) { return a; }\r\nvoid main()\r\n{\r\n  int x;\r\n  x = f(1,\r\n    2);\r\n}\r\n",
     {},
     {"PUSHI 1 @ p.q:5", "PUSHI 2 @ p.q:6", "POPDISP 1 @ p.q:6"}},
    {"Branches",
     "void main()\r\n{\r\n  int x;\r\n  x = 1;\r\n  if (x > 0)\r\n    x = 2;\r\n  else\r\n    x = 3;\r\n"
     "  for (x = 0; x < 4; x = x + 1)\r\n    do x;\r\n}\r\n",
     {},
     {"GT @ p.q:5", "JZ L48 @ p.q:5", "PUSHI 2 @ p.q:6", "JMP L58 @ p.q:5", "PUSHI 3 @ p.q:8", "PUSHI 0 @ p.q:9",
      "TRAP @ p.q:10", "ADD @ p.q:9", "LT @ p.q:9", "JNZ L68 @ p.q:9"}},
    {"RequiredFile",
     "require \"lib.q\"\r\nvoid main()\r\n{\r\n  do twice(4);\r\n}\r\n",
     {{"lib.q", "int shared;\r\nint twice(int n)\r\n{\r\n  return n * 2;\r\n}\r\n"}},
     {"PUSHBP @ lib.q:2", "MUL @ lib.q:4", "RET @ lib.q:2", "PUSHBP @ p.q:2", "PUSHI 4 @ p.q:4",
      "TRAP @ p.q:4"}},
    {"ThreeCallsDeep",
     "int f1(int x)\r\n{\r\n  return x * 3;\r\n}\r\nint f2(int x)\r\n{\r\n  return f1(x) + 5;\r\n}\r\n"
     "int f3(int x)\r\n{\r\n  return f2(x) - 7;\r\n}\r\nvoid main()\r\n{\r\n  do f3(1);\r\n}\r\n",
     {},
     {"MUL @ p.q:3", "RET @ p.q:1", "CALL L0 @ p.q:7", "ADD @ p.q:7", "RET @ p.q:5", "SUB @ p.q:11",
      "RET @ p.q:9", "PUSHI 1 @ p.q:15", "TRAP @ p.q:15"}},
};

// The name becomes part of the test's name, so each must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Programs, PositionsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The positions also reach the VM's lookup: every offset of a function's code
// has the function's name and a line of the source.
TEST(Positions, EveryOffsetOfCodeHasALineAndItsFunction) {
  // This source requires no other file, so p.q is the right answer at every offset.
  const Compiled compiled = CompileAndAssemble(kCases[4].Source);
  CodeDebugMap map;
  ASSERT_EQ(ReadDebugMap(compiled.DebugMap.data(), compiled.DebugMap.size(), map), DebugMapStatus::Valid);
  CodeFile file;
  std::string problem;
  ASSERT_TRUE(ParseCodeFile(compiled.CodeFile, file, problem));
  // Goes offset by offset, not instruction by instruction, so no offset may fall into a gap
  // between map entries.
  for (size_t offset = 0; offset < file.Code.size(); ++offset) {
    const CodePosition position = map.PositionOf(static_cast<int64_t>(offset));
    EXPECT_EQ(position.File, "p.q") << offset;
    EXPECT_GE(position.Line, 1u) << offset;
    EXPECT_FALSE(position.Function.empty()) << offset;
  }
  // main is defined last in that source, and the last symbol is expected to be its entry.
  EXPECT_EQ(map.PositionOf(static_cast<int64_t>(file.Symbols.back().Address)).Function, "main");
}

// Debug lines that do not describe the text change nothing but the map.
TEST(Positions, DebugLinesOfAnotherTextGiveNoMap) {
  const Compiled compiled = CompileAndAssemble(kCases[0].Source);
  // A trailing comment adds no code, so the bytes must stay equal even though the debug lines no
  // longer belong to this text.
  const std::string edited = compiled.Assembly + "; a comment\r\n";
  // Besides an edited text, the debug lines themselves are spoiled: missing, cut in half, garbage
  // after a first line, and bytes that are not text. Assembly must still succeed each time.
  const std::vector<std::string> others = {
      "", compiled.DebugLines.substr(0, compiled.DebugLines.size() / 2), "QDBG 1\ngarbage\n",
      std::string(1000, '\xff')};
  std::string code;
  std::vector<uint8_t> map;
  AssemblyError error;
  ASSERT_TRUE(AssembleWithDebugLines(edited, compiled.DebugLines, code, map, error));
  EXPECT_EQ(code, compiled.CodeFile);
  EXPECT_TRUE(map.empty());
  for (const std::string& debugLines : others) {
    ASSERT_TRUE(AssembleWithDebugLines(compiled.Assembly, debugLines, code, map, error));
    EXPECT_EQ(code, compiled.CodeFile);
    EXPECT_TRUE(map.empty());
  }
}

// A listing with the source lines as comments assembles to the same bytes,
// and without a map the listing has none of them.
TEST(Positions, AListingWithSourceLinesReassemblesToTheSameBytes) {
  for (const PositionCase& test : kCases) {
    const Compiled compiled = CompileAndAssemble(test.Source, test.Files);
    CodeFile file;
    std::string problem;
    ASSERT_TRUE(ParseCodeFile(compiled.CodeFile, file, problem));
    CodeDebugMap map;
    ASSERT_EQ(ReadDebugMap(compiled.DebugMap.data(), compiled.DebugMap.size(), map), DebugMapStatus::Valid);
    const std::string listing = ListCodeFile(file, "p.cod", &map);
    // Every case has its main in p.q, so at least one such comment must appear, whichever files it
    // requires.
    EXPECT_NE(listing.find("\n; p.q:"), std::string::npos) << test.Name;
    CodeFile again;
    AssemblyError error;
    ASSERT_TRUE(Assemble(listing, again, error)) << error.Problem;
    EXPECT_EQ(SerializeCodeFile(again), compiled.CodeFile) << test.Name;

    const std::string plain = ListCodeFile(file, "p.cod");
    std::string withoutComments;
    std::istringstream lines(listing);
    // Only position comments contain ".q:", for p.q and lib.q alike. The header comments stay,
    // since the plain listing has them too.
    for (std::string line; std::getline(lines, line);)
      if (!(line.rfind("; ", 0) == 0 && line.find(".q:") != std::string::npos)) withoutComments += line + "\n";
    EXPECT_EQ(plain, withoutComments) << test.Name;
  }
}

}  // namespace
}  // namespace quarn
