// Run-time reports of compiled programs name their source line, function and
// callers: quarnc writes program.qdbg, qasm program.cdbg, and qvmrun reads
// test.cdbg beside test.cod.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::e2e {
namespace {

namespace fs = std::filesystem;
using testing::Capture;
using testing::Quoted;

// Which debug map the run finds next to test.cod: the one from the same compile, none, or one from
// a longer version of the program.
enum class MapUse { Beside, Missing, Stale };

// Writes [files] (name, text with "\n" line ends, written as CR LF), compiles
// program.q and runs it with qvmrun; the run's console with the trace line's
// entry offset as "*".
std::string RunWithMap(const std::vector<std::pair<std::string, std::string>>& files, MapUse use) {
  testing::TempDir work("quarn-e2e-positions");
  for (const auto& [name, text] : files) {
    // Binary mode keeps the bytes as written, so the CR added below is the only change to the
    // text.
    std::ofstream file(work.Path() / name, std::ios::binary);
    for (char c : text) {
      if (c == '\n') file << '\r';
      file << c;
    }
  }
  const std::string dir = Quoted(work.Path().string());
  // The assembler's directory comes first on PATH, and the setting holds for the compiler command
  // alone.
  const std::string compile = "cd " + dir + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " + Quoted(QUARNC_PATH);
  Capture(compile + " program.q");
  // Checked for every use of the map, so that a run without positions can't pass merely because no
  // map was ever produced.
  EXPECT_TRUE(fs::exists(work.Path() / "program.cdbg"));
  // The code must be copied before the stale case compiles again, since that compile writes
  // program.cod and program.cdbg anew. test.cod then still holds the first program while test.cdbg
  // describes the second.
  fs::copy_file(work.Path() / "program.cod", work.Path() / "test.cod");
  if (use == MapUse::Beside) fs::copy_file(work.Path() / "program.cdbg", work.Path() / "test.cdbg");
  // The extra function goes at the end, so the earlier source lines keep their numbers; a map
  // wrongly accepted would therefore print believable positions, which the expected text without
  // them would catch.
  if (use == MapUse::Stale) {
    // The map of the same program built with one more statement.
    std::ofstream(work.Path() / "program.q", std::ios::app | std::ios::binary) << "void extra()\r\n{\r\n  do 1;\r\n}\r\n";
    Capture(compile + " program.q");
    fs::copy_file(work.Path() / "program.cdbg", work.Path() / "test.cdbg");
  }
  return WithoutEntryOffset(Capture("cd " + dir + " && " + Quoted(QVMRUN_PATH)));
}

const std::string kTrace = "QUARN DEBUG: executing 0 at * stack 0\n";

// One program with a run-time fault and its two expected reports. What only labels a failure; it
// plays no part in the run.
struct PositionCase {
  const char* What;
  std::vector<std::pair<std::string, std::string>> Files;
  std::string WithMap;     // after the trace line
  // Differs from WithMap in lacking the position prefix and the caller lines; the fault message
  // and earlier Trap output stay the same.
  std::string WithoutMap;  // the same without test.cdbg, or with a stale one
};

// The expected trace is cut off: the faulting call and 19 callers, 20 lines in all, are followed
// by "..." in place of the remaining calls, so main never appears.
std::string Recursion() {
  std::string text = "fatal vm error: program.q:3: in f: data stack overflow\n";
  for (int i = 1; i < 20; ++i) text += "  called from program.q:3: in f\n";
  return text + "  ...\n";
}

const PositionCase kCases[] = {
    {"division by zero",
     {{"program.q",
       "float ratio(float a, float b)\n{\n  return a / b;\n}\nvoid main()\n{\n  float z;\n  z = 0.0;\n"
       "  do ratio(1.0, z);\n}\n"}},
     "unhandled error: program.q:3: in ratio: Floating point division by zero\n  called from program.q:9: in main\n",
     "unhandled error: Floating point division by zero\n"},
    {"a bad conversion of a host method's argument",
     {{"program.q", "float cos(float x);\nfloat angle(string s)\n{\n  return cos(s);\n}\nvoid main()\n{\n"
                    "  do angle(\"abc\");\n}\n"}},
     "fatal vm error: program.q:4: in angle: stack error: Invalid variant type conversion\n"
     "  called from program.q:8: in main\n",
     "fatal vm error: stack error: Invalid variant type conversion\n"},
    {"stack overflow by recursion",
     {{"program.q", "int f(int n)\n{\n  return f(n + 1);\n}\nvoid main()\n{\n  do f(1);\n}\n"}}, Recursion(),
     "fatal vm error: data stack overflow\n"},
    {"an unregistered host method",
     {{"program.q", "float sin(float x);\nvoid main()\n{\n  do 1;\n  do sin(1.0);\n}\n"}},
     "Trap: 1\nfatal vm error: program.q:5: in main: unregistered external method \"sin\"\n",
     "Trap: 1\nfatal vm error: unregistered external method \"sin\"\n"},
    {"a fault inside a required file",
     {{"lib.q", "float inverse(float x)\n{\n  return 1.0 / x;\n}\n"},
      {"program.q", "require \"lib.q\"\nvoid main()\n{\n  do 1;\n  do inverse(0.0);\n}\n"}},
     "Trap: 1\nunhandled error: lib.q:3: in inverse: Floating point division by zero\n"
     "  called from program.q:5: in main\n",
     "Trap: 1\nunhandled error: Floating point division by zero\n"},
    {"a fault three calls deep",
     {{"program.q", "float c(float x)\n{\n  return 1.0 / x;\n}\nfloat b(float x)\n{\n  return c(x);\n}\n"
                    "float a(float x)\n{\n  return b(x);\n}\nvoid main()\n{\n  do a(0.0);\n}\n"}},
     "unhandled error: program.q:3: in c: Floating point division by zero\n  called from program.q:7: in b\n"
     "  called from program.q:11: in a\n  called from program.q:15: in main\n",
     "unhandled error: Floating point division by zero\n"},
};

// Each case is built and run three times, each in its own temporary directory. A stale map must
// give the same text as a missing one: positions are dropped rather than guessed, and the program
// still runs up to its fault.
TEST(DebugPositions, RunTimeReportsOfCompiledProgramsNameTheirLines) {
  for (const PositionCase& c : kCases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(RunWithMap(c.Files, MapUse::Beside), kTrace + c.WithMap);
    EXPECT_EQ(RunWithMap(c.Files, MapUse::Missing), kTrace + c.WithoutMap);
    EXPECT_EQ(RunWithMap(c.Files, MapUse::Stale), kTrace + c.WithoutMap);
  }
}

}  // namespace
}  // namespace quarn::e2e
