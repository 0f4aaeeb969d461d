// What quarnc and qasm do with the files beside their outputs: quarnc writes
// prog.qdbg, qasm turns a matching one into prog.cdbg, and anything stale or
// damaged leaves the code file and the console as they are without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compiler/in_memory.h"
#include "qasm/code_file.h"
#include "qasm/listing.h"
#include "quarn/debug_map.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn {
namespace {

using testing::Capture;
using testing::Quoted;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kProgram =
    "int g;\r\nint twice(int n)\r\n{\r\n  return n * 2;\r\n}\r\nvoid main()\r\n{\r\n  g = twice(3);\r\n  do g;\r\n}\r\n";

std::string RunIn(const TempDir& dir, const std::string& command) {
  const std::string qasmDir = fs::path(QASM_PATH).parent_path().string();
  return Capture("cd " + Quoted(dir.Path().string()) + " && PATH=" + Quoted(qasmDir) + ":\"$PATH\" " + command);
}

std::string Quarnc(const TempDir& dir, const std::string& source) {
  return RunIn(dir, Quoted(QUARNC_PATH) + " " + Quoted(source));
}

std::string Qasm(const TempDir& dir, const std::string& arguments) { return RunIn(dir, Quoted(QASM_PATH) + " " + arguments); }

bool Exists(const TempDir& dir, const std::string& name) { return fs::exists(dir.Path() / name); }

DebugMapStatus MapStatus(const TempDir& dir) {
  const std::string map = dir.Read("p.cdbg");
  const std::string code = dir.Read("p.cod");
  CodeDebugMap read;
  return ReadDebugMap(map.data(), map.size(), CodeFileKey::Of(code.data(), code.size()), read);
}

// The code file qasm makes of p.asm with nothing beside it.
std::string PlainCodeFile(const std::string& assembly) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.asm", assembly);
  EXPECT_EQ(Qasm(dir, "p.asm"), "");
  EXPECT_FALSE(Exists(dir, "p.cdbg"));
  return dir.Read("p.cod");
}

TEST(DebugFiles, QuarncWritesTheDebugLinesAndQasmTheirMap) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.q", kProgram);
  const std::string console = Quarnc(dir, "p.q");
  EXPECT_EQ(console, "Quarn compiler 0.1\n\nOutput file written, datasize is 1 element(s).\n");
  const AssemblyResult inMemory = CompileToAssembly("p.q", kProgram);
  EXPECT_EQ(dir.Read("p.asm"), inMemory.Assembly);
  EXPECT_EQ(dir.Read("p.qdbg"), inMemory.DebugLines);
  EXPECT_EQ(MapStatus(dir), DebugMapStatus::Valid);
  EXPECT_EQ(dir.Read("p.cod"), PlainCodeFile(inMemory.Assembly));
}

// Each case spoils the debug lines of a compiled program in its own way;
// qasm then assembles as without them and removes the map of the earlier run.
struct Spoiler {
  const char* What;
  std::function<void(const TempDir&)> Spoil;
};

TEST(DebugFiles, StaleOrDamagedDebugLinesAreIgnored) {
  const std::vector<Spoiler> spoilers = {
      {"edited asm", [](const TempDir& dir) { dir.Write("p.asm", dir.Read("p.asm") + "; edited\r\n"); }},
      {"changed asm byte",
       [](const TempDir& dir) {
         std::string text = dir.Read("p.asm");
         text.replace(text.find("PUSHI 3"), 7, "PUSHI 4");
         dir.Write("p.asm", text);
       }},
      {"cut debug lines",
       [](const TempDir& dir) {
         const std::string text = dir.Read("p.qdbg");
         dir.Write("p.qdbg", text.substr(0, text.size() - 3));
       }},
      {"garbage debug lines", [](const TempDir& dir) { dir.Write("p.qdbg", std::string("\x7f\x45LF\0\n\xff", 8)); }},
      {"empty debug lines", [](const TempDir& dir) { dir.Write("p.qdbg", ""); }},
      {"debug lines of another program",
       [](const TempDir& dir) { dir.Write("p.qdbg", CompileToAssembly("p.q", "void main() { do 1; }\r\n").DebugLines); }},
      {"no debug lines", [](const TempDir& dir) { fs::remove(dir.Path() / "p.qdbg"); }},
      {"a directory for debug lines",
       [](const TempDir& dir) {
         fs::remove(dir.Path() / "p.qdbg");
         fs::create_directory(dir.Path() / "p.qdbg");
       }},
  };
  for (const Spoiler& spoiler : spoilers) {
    TempDir dir("quarn-debug-lines");
    dir.Write("p.q", kProgram);
    Quarnc(dir, "p.q");
    ASSERT_EQ(MapStatus(dir), DebugMapStatus::Valid);
    spoiler.Spoil(dir);
    EXPECT_EQ(Qasm(dir, "p.asm"), "") << spoiler.What;
    EXPECT_EQ(dir.Read("p.cod"), PlainCodeFile(dir.Read("p.asm"))) << spoiler.What;
    EXPECT_FALSE(Exists(dir, "p.cdbg")) << spoiler.What;
  }
}

// Only a file that reads as a map is taken for an old one.
TEST(DebugFiles, AFileThatIsNoMapIsKept) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.asm", CompileToAssembly("p.q", kProgram).Assembly);
  dir.Write("p.cdbg", "my notes\n");
  EXPECT_EQ(Qasm(dir, "p.asm"), "");
  EXPECT_EQ(dir.Read("p.cdbg"), "my notes\n");
}

TEST(DebugFiles, TheListingShowsSourceLinesOnlyWithAMatchingMap) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.q", kProgram);
  Quarnc(dir, "p.q");
  const std::string listing = Qasm(dir, "-l p.cod");
  EXPECT_NE(listing.find("; p.q:4\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("; p.q:8\n"), std::string::npos) << listing;
  // The listing assembles back to the same bytes; it has no debug lines of
  // its own, so no map is written for it.
  dir.Write("l.asm", listing);
  EXPECT_EQ(Qasm(dir, "l.asm"), "");
  EXPECT_EQ(dir.Read("l.cod"), dir.Read("p.cod"));
  EXPECT_FALSE(Exists(dir, "l.cdbg"));

  CodeFile file;
  std::string problem;
  ASSERT_TRUE(ParseCodeFile(dir.Read("p.cod"), file, problem));
  const std::string plain = ListCodeFile(file, "p.cod");
  // A map of other code is not applied, and none at all lists as before.
  dir.Write("p.cdbg", dir.Read("p.cdbg").replace(5, 1, "\x01"));
  EXPECT_EQ(Qasm(dir, "-l p.cod"), plain);
  fs::remove(dir.Path() / "p.cdbg");
  EXPECT_EQ(Qasm(dir, "-l p.cod"), plain);
}

// A source whose debug-lines file would be the source itself keeps its bytes;
// the compile goes on without positions.
TEST(DebugFiles, TheSourceIsNeverOverwritten) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.qdbg", kProgram);
  const std::string console = Quarnc(dir, "p.qdbg");
  EXPECT_NE(console.find("Could not write p.qdbg\n"), std::string::npos) << console;
  EXPECT_EQ(dir.Read("p.qdbg"), kProgram);
  EXPECT_TRUE(Exists(dir, "p.cod"));
  EXPECT_FALSE(Exists(dir, "p.cdbg"));
}

// A FIFO where a debug file would go is neither opened nor replaced: the
// tools finish, and the FIFO stays.
TEST(DebugFiles, FifosOfTheDebugFileNamesAreLeftAlone) {
  TempDir dir("quarn-debug-lines");
  dir.Write("p.q", kProgram);
  for (const char* name : {"p.qdbg", "p.cdbg"}) ASSERT_EQ(::mkfifo((dir.Path() / name).c_str(), 0600), 0);
  const std::string console = RunIn(dir, "timeout 20 " + Quoted(QUARNC_PATH) + " p.q");
  EXPECT_NE(console.find("Could not write p.qdbg\n"), std::string::npos) << console;
  EXPECT_EQ(dir.Read("p.cod"), PlainCodeFile(dir.Read("p.asm")));
  EXPECT_TRUE(fs::is_fifo(dir.Path() / "p.qdbg"));
  EXPECT_TRUE(fs::is_fifo(dir.Path() / "p.cdbg"));
}

}  // namespace
}  // namespace quarn
