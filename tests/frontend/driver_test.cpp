#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/temp_dir.h"

// Runs the quarnc program at QUARNC_PATH in a temporary directory, with a fake
// qasm on the search path that logs its arguments and succeeds.
namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kBanner = "Quarn compiler 0.1\r\n\n";

struct RunResult {
  int ExitCode;
  std::string Console;
  std::string QasmLog;  // one [argument] line per argument, per start
};

// Closes the quotes around each single quote, adds an escaped one and opens them again: it's
// becomes 'it'\''s'. Spaces and semicolons need nothing more inside single quotes.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path() / "bin");
    fs::create_directories(dir_.Path() / "nothing");
    std::string log = (dir_.Path() / "qasm.log").string();
    // Brackets around each argument show where it ends: "my prog.asm" passed whole logs one line,
    // but split at the space it would log two.
    dir_.Write("bin/qasm", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> " + ShellQuoted(log) +
                               "; done\nexit 0\n");
    fs::permissions(dir_.Path() / "bin/qasm", fs::perms::owner_all);
  }

  // quarnc with [args] (none when empty); [withQasm] puts the fake qasm on PATH.
  RunResult Run(const std::vector<std::string>& args, bool withQasm = true) {
    // PATH is replaced, not extended, so an installed qasm can not be found by mistake. For the
    // same reason env is given by its full path.
    std::string command = "cd " + ShellQuoted(dir_.Path().string()) + " && /usr/bin/env PATH=" +
                          ShellQuoted((dir_.Path() / (withQasm ? "bin" : "nothing")).string()) + " " +
                          ShellQuoted(QUARNC_PATH);
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    command += " > console.txt 2>&1";
    int status = std::system(command.c_str());
    // -1 stands for a quarnc that did not exit normally, which no expected exit code matches.
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir_.Read("console.txt"), dir_.Read("qasm.log")};
    fs::remove(dir_.Path() / "console.txt");
    // The script appends to its log, so without this a second Run in the same test would also see
    // the arguments of the first.
    fs::remove(dir_.Path() / "qasm.log");
    return result;
  }

  bool Exists(const std::string& name) const { return fs::exists(dir_.Path() / name); }

  TempDir dir_;
};

TEST_F(DriverTest, NoArgumentShowsBannerAndUsage) {
  RunResult r = Run({});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Console, kBanner + "quarnc <input file>\r\n\n");
  EXPECT_EQ(r.QasmLog, "");
}

TEST_F(DriverTest, MissingOrDirectorySourceIsNotOpened) {
  fs::create_directories(dir_.Path() / "sub.q");
  for (const char* name : {"nope.q", "sub.q"}) {
    RunResult r = Run({name});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Console, kBanner + "Could not open " + name + "\n");
    EXPECT_EQ(r.QasmLog, "");
  }
  // A source that can not be opened must not leave an output file behind.
  EXPECT_FALSE(Exists("nope.asm"));
  EXPECT_FALSE(Exists("sub.asm"));
}

struct NameCase {
  const char* Source;
  const char* Output;
};

TEST_F(DriverTest, OutputNameReplacesTheExtension) {
  // Only a dot in the last path part starts an extension: "dir.v2/prog" gains .asm and keeps its
  // directory, and "a.b.q" loses only ".q". The last two names would break apart if a shell read
  // them unquoted.
  const NameCase cases[] = {
      {"prog", "prog.asm"},
      {"prog.q", "prog.asm"},
      {"a.b.q", "a.b.asm"},
      {"dir.v2/prog", "dir.v2/prog.asm"},
      {"dir.v2/prog.q", "dir.v2/prog.asm"},
      {"my prog.q", "my prog.asm"},
      {"a;touch pwned.q", "a;touch pwned.asm"},
  };
  for (const NameCase& c : cases) {
    dir_.Write(c.Source, "/* nothing to compile */\r\n");
    RunResult r = Run({c.Source});
    EXPECT_EQ(r.ExitCode, 0) << c.Source;
    EXPECT_EQ(r.Console.rfind(kBanner, 0), 0u) << c.Source;
    EXPECT_TRUE(Exists(c.Output)) << c.Source;
    EXPECT_EQ(r.QasmLog, std::string("[") + c.Output + "]\n") << "qasm gets exactly one argument: " << c.Source;
  }
  // Were the name run as a command line, the part after the semicolon would create this file.
  EXPECT_FALSE(Exists("pwned.asm")) << "the file name reached a shell";
}

TEST_F(DriverTest, NoQasmOnPathIsReported) {
  dir_.Write("prog.q", "/* */");
  RunResult r = Run({"prog.q"}, false);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Console.find("Could not start qasm\n"), std::string::npos) << r.Console;
}

TEST_F(DriverTest, EmptySourceStillHandsOnAnEmptyOutput) {
  // The file exists but has no bytes. It gets the same message as a missing one, yet the output is
  // still made and handed to qasm.
  dir_.Write("e.q", "");
  RunResult r = Run({"e.q"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Console.rfind(kBanner + "Could not open e.q\n", 0), 0u) << r.Console;
  EXPECT_TRUE(Exists("e.asm"));
  EXPECT_EQ(r.QasmLog, "[e.asm]\n");
}

TEST_F(DriverTest, ErrorLeavesEmptyOutputAndNoAssembler) {
  dir_.Write("err.q", "@\r\n");
  RunResult r = Run({"err.q"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Console.find("error (line 1, file err.q): "), std::string::npos) << r.Console;
  EXPECT_TRUE(Exists("err.asm"));
  // The output exists but stays empty after an error, so its presence alone does not mean success.
  EXPECT_EQ(dir_.Read("err.asm"), "");
  EXPECT_EQ(r.QasmLog, "");
}

TEST_F(DriverTest, OverlongLineIsAnUnhandledError) {
  // The second line has 1 << 20, or 1048576, characters. The short first line shows that the limit
  // applies to a line, not just to the start of the file.
  dir_.Write("long.q", "/* fine */\r\n" + std::string(1 << 20, 'x') + "\r\n");
  RunResult r = Run({"long.q"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Console, kBanner + "unhandled error: max linesize exceeded in long.q\n");
  EXPECT_TRUE(Exists("long.asm"));
  EXPECT_EQ(dir_.Read("long.asm"), "");
  EXPECT_EQ(r.QasmLog, "");
}

TEST_F(DriverTest, OutputThatCannotBeCreated) {
  dir_.Write("d.q", "/* */");
  // A directory already holding the output's name makes creating the file fail.
  fs::create_directories(dir_.Path() / "d.asm");
  RunResult r = Run({"d.q"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Console, kBanner + "Could not open d.asm\n");
  EXPECT_EQ(r.QasmLog, "");
}

TEST_F(DriverTest, SourceIsNeverOverwrittenByItsOutput) {
  const std::string source = "/* keep me */\r\n";
  // Replacing .asm with .asm gives the source's own name, so opening the output would empty the
  // source.
  dir_.Write("x.asm", source);
  RunResult r = Run({"x.asm"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Console, kBanner + "Could not open x.asm\n");
  EXPECT_EQ(dir_.Read("x.asm"), source);
  EXPECT_EQ(r.QasmLog, "");
}

}  // namespace
}  // namespace quarn
