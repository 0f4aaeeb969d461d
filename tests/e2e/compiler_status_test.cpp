// quarnc as a process: its exit status with the real assembler, a missing
// one and stand-ins that fail; which qasm it starts; sources with LF line
// ends; and examples/run.sh, which relies on the status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::e2e {
namespace {

namespace fs = std::filesystem;

using testing::Quoted;

// A scratch directory that can also hold shell scripts.
class Scratch : public testing::TempDir {
 public:
  Scratch() : TempDir("quarn-status") {}

  // A shell script [name] with [body], made executable.
  void Script(const std::string& name, const std::string& body) const {
    Write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(Path() / name, fs::perms::owner_all);
  }
};

struct Finished {
  int Status = -1;  // the exit status, -1 when ended by a signal
  std::string Console;
};

// Runs [command] in [dir] through the shell with PATH set to [path]; the
// console goes to console.txt unless [command] redirects it itself.
Finished RunIn(const Scratch& dir, const std::string& path, const std::string& command) {
  const std::string line = "cd " + Quoted(dir.Path().string()) + " && PATH=" + Quoted(path) + " " + command;
  const int status = std::system(line.c_str());
  Finished result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Console = dir.Read("console.txt");
  fs::remove(dir.Path() / "console.txt");
  return result;
}

// The compiler copied to tool/quarnc, so that no qasm lies beside it unless
// a test puts one there.
std::string CopyOfCompiler(const Scratch& dir) {
  fs::create_directories(dir.Path() / "tool");
  fs::copy_file(QUARNC_PATH, dir.Path() / "tool/quarnc", fs::copy_options::overwrite_existing);
  return (dir.Path() / "tool/quarnc").string();
}

const std::string kBanner = "Quarn compiler 0.1\r\n\n";

enum class Assembler { Real, Missing, ExitsThree, KillsItself };
enum class Setup { None, NoArgument, OutputIsDirectory, OutputIsDanglingLink, ConsoleIsFull };

struct StatusCase {
  const char* Name;
  const char* Source;  // written to prog.q; nullptr: no such file
  Setup Before;
  Assembler Qasm;
  int Status;
  std::string Console;  // after the banner; not checked for ConsoleIsFull
  bool CodeFile = false;  // prog.cod is there afterwards
};

class CompilerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CompilerStatus, TellsSuccessFromFailure) {
  const StatusCase& c = GetParam();
  Scratch dir;
  const std::string quarnc = CopyOfCompiler(dir);
  if (c.Source != nullptr) dir.Write("prog.q", c.Source);
  std::string path = (dir.Path() / "empty").string();
  switch (c.Qasm) {
    case Assembler::Real: path = QASM_DIR; break;
    case Assembler::Missing: break;
    case Assembler::ExitsThree: dir.Script("tool/qasm", "exit 3"); break;
    case Assembler::KillsItself: dir.Script("tool/qasm", "kill -KILL $$"); break;
  }
  std::string arguments = " prog.q";
  std::string output = " > console.txt 2>&1";
  switch (c.Before) {
    case Setup::None: break;
    case Setup::NoArgument: arguments = ""; break;
    case Setup::OutputIsDirectory: fs::create_directories(dir.Path() / "prog.asm"); break;
    case Setup::OutputIsDanglingLink: fs::create_symlink("missing/prog.asm", dir.Path() / "prog.asm"); break;
    case Setup::ConsoleIsFull: output = " > /dev/full 2> console.txt"; break;
  }
  Finished run = RunIn(dir, path, Quoted(quarnc) + arguments + output);
  EXPECT_EQ(run.Status, c.Status) << run.Console;
  if (c.Before != Setup::ConsoleIsFull) {
    EXPECT_EQ(run.Console, kBanner + c.Console);
  }
  EXPECT_EQ(fs::exists(dir.Path() / "prog.cod"), c.CodeFile);
}

const char* const kClean = "void main() { do 1; }\r\n";
const std::string kWritten = "Output file written, datasize is 0 element(s).\n";

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Quarnc, CompilerStatus,
    ::testing::Values(
        StatusCase{"CleanCompile", kClean, Setup::None, Assembler::Real, 0, kWritten, true},
        StatusCase{"SyntaxError", "void main() { do 1 }\r\n", Setup::None, Assembler::Real, 1,
                   "error (line 1, file prog.q): syntax error\n"},
        StatusCase{"TypeError", "int x;\r\nvoid main() { x = \"a\"; }\r\n", Setup::None, Assembler::Real, 1,
                   "error (line 2, file prog.q): no appropriate conversion from 'string' to 'int'\n"},
        StatusCase{"UndeclaredName", "void main() { y = 1; }\r\n", Setup::None, Assembler::Real, 1,
                   "error (line 1, file prog.q): undeclared identifier \"y\"\n"},
        StatusCase{"NoArgument", nullptr, Setup::NoArgument, Assembler::Real, 1, "quarnc <input file>\r\n\n"},
        StatusCase{"MissingSource", nullptr, Setup::None, Assembler::Real, 1, "Could not open prog.q\n"},
        StatusCase{"OutputIsADirectory", kClean, Setup::OutputIsDirectory, Assembler::Real, 1,
                   "Could not open prog.asm\n"},
        StatusCase{"OutputCannotBeCreated", kClean, Setup::OutputIsDanglingLink, Assembler::Real, 1,
                   "Could not open prog.asm\n"},
        StatusCase{"ConsoleWriteFails", kClean, Setup::ConsoleIsFull, Assembler::Real, 1, "", true},
        StatusCase{"QasmMissing", kClean, Setup::None, Assembler::Missing, 1, kWritten + "Could not start qasm\n"},
        StatusCase{"QasmFails", kClean, Setup::None, Assembler::ExitsThree, 1, kWritten},
        StatusCase{"QasmKilledBySignal", kClean, Setup::None, Assembler::KillsItself, 1, kWritten}),
    [](const auto& info) { return std::string(info.param.Name); });

// Empty sources print "Could not open" and still hand an empty output to
// the assembler, as they always did; the run is not a success.
TEST(CompilerStatusOf, EmptySourceIsNoSuccess) {
  Scratch dir;
  dir.Write("prog.q", "");
  Finished run = RunIn(dir, QASM_DIR, Quoted(CopyOfCompiler(dir)) + " prog.q > console.txt 2>&1");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Console, kBanner + "Could not open prog.q\n");
}

// /proc takes no new files, not even from root: the source there is
// readable, its output cannot be created.
TEST(CompilerStatusOf, OutputDirectoryNotWritable) {
  Scratch dir;
  Finished run = RunIn(dir, QASM_DIR, Quoted(CopyOfCompiler(dir)) + " /proc/version > console.txt 2>&1");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Console, kBanner + "Could not open /proc/version.asm\n");
}

// What lies beside the compiler's executable under the name qasm, and which
// assembler runs: a stand-in on PATH and one beside it leave their marks.
struct BesideCase {
  const char* Name;
  enum { Nothing, Executable, NotExecutable, Directory } Beside;
  const char* Ran;
};

class AssemblerChoice : public ::testing::TestWithParam<BesideCase> {};

TEST_P(AssemblerChoice, BesideTheExecutableBeforePath) {
  Scratch dir;
  const std::string quarnc = CopyOfCompiler(dir);
  dir.Write("prog.q", kClean);
  dir.Script("path/qasm", "printf 'path %s\\n' \"$@\" >> ran.txt");
  switch (GetParam().Beside) {
    case BesideCase::Nothing: break;
    case BesideCase::Executable: dir.Script("tool/qasm", "printf 'beside %s\\n' \"$@\" >> ran.txt"); break;
    case BesideCase::NotExecutable: dir.Write("tool/qasm", "#!/bin/sh\nprintf 'beside\\n' >> ran.txt\n"); break;
    case BesideCase::Directory: fs::create_directories(dir.Path() / "tool/qasm"); break;
  }
  Finished run = RunIn(dir, (dir.Path() / "path").string(), Quoted(quarnc) + " prog.q > console.txt 2>&1");
  EXPECT_EQ(run.Status, 0) << run.Console;
  EXPECT_EQ(dir.Read("ran.txt"), GetParam().Ran);
}

void PrintTo(const BesideCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Quarnc, AssemblerChoice,
    ::testing::Values(BesideCase{"NothingBeside", BesideCase::Nothing, "path prog.asm\n"},
                      BesideCase{"ExecutableBeside", BesideCase::Executable, "beside prog.asm\n"},
                      BesideCase{"NotExecutableBeside", BesideCase::NotExecutable, "path prog.asm\n"},
                      BesideCase{"DirectoryBeside", BesideCase::Directory, "path prog.asm\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A link to the compiler finds the assembler beside the file it names.
TEST(AssemblerChoiceOf, LinkToTheCompiler) {
  Scratch dir;
  const std::string quarnc = CopyOfCompiler(dir);
  dir.Script("tool/qasm", "printf 'beside %s\\n' \"$@\" >> ran.txt");
  fs::create_directories(dir.Path() / "links");
  fs::create_symlink(quarnc, dir.Path() / "links/quarnc");
  dir.Write("prog.q", kClean);
  Finished run = RunIn(dir, (dir.Path() / "empty").string(), "links/quarnc prog.q > console.txt 2>&1");
  EXPECT_EQ(run.Status, 0) << run.Console;
  EXPECT_EQ(dir.Read("ran.txt"), "beside prog.asm\n");
}

// Sources with LF line ends (and mixed ones) through the whole compiler:
// the line numbers of every kind of diagnostic, and the line length limit.
struct LfCase {
  const char* Name;
  std::map<std::string, std::string> Files;  // prog.q is compiled
  int Status;
  std::string Console;  // after the banner
};

class LfSources : public ::testing::TestWithParam<LfCase> {};

TEST_P(LfSources, ReadLineByLine) {
  Scratch dir;
  for (const auto& [name, bytes] : GetParam().Files) dir.Write(name, bytes);
  Finished run = RunIn(dir, QASM_DIR, Quoted(QUARNC_PATH) + " prog.q > console.txt 2>&1");
  EXPECT_EQ(run.Status, GetParam().Status);
  EXPECT_EQ(run.Console, kBanner + GetParam().Console);
}

std::string Comment(size_t length) { return "/*" + std::string(length - 4, 'c') + "*/"; }

void PrintTo(const LfCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Quarnc, LfSources,
    ::testing::Values(
        LfCase{"SyntaxErrorOnLine3", {{"prog.q", "int x;\nint y;\nint z z;\nvoid main() { }\n"}}, 1,
               "error (line 3, file prog.q): syntax error\n"},
        LfCase{"UndeclaredNameOnLine4", {{"prog.q", "void main()\n{\n  int a;\n  b = 1;\n}\n"}}, 1,
               "error (line 4, file prog.q): undeclared identifier \"b\"\n"},
        LfCase{"TypeErrorOnLine5", {{"prog.q", "int x;\n\nvoid main()\n{\n  x = \"a\";\n}\n"}}, 1,
               "error (line 5, file prog.q): no appropriate conversion from 'string' to 'int'\n"},
        LfCase{"ErrorInRequiredFile",
               {{"prog.q", "int g;\nrequire \"lib.q\"\nvoid main() { }\n"}, {"lib.q", "int a;\n\nint a a;\n"}}, 1,
               "error (line 3, file lib.q): syntax error\n"},
        LfCase{"ErrorAfterRequiredFile",
               {{"prog.q", "require \"lib.q\"\nint g;\nint g g;\n"}, {"lib.q", "int a;\nint b;\n"}}, 1,
               "error (line 3, file prog.q): syntax error\n"},
        LfCase{"MixedLineEnds", {{"prog.q", "int x;\r\nint y;\nint z;\r\n\nint w w;\r\n"}}, 1,
               "error (line 5, file prog.q): syntax error\n"},
        LfCase{"LoneCarriageReturnStillSwallowsAByte", {{"prog.q", "int x;\rXint y;\nint z z;\n"}}, 1,
               "error (line 3, file prog.q): syntax error\n"},
        LfCase{"CleanLfProgram", {{"prog.q", "int x;\nvoid main()\n{\n  x = 1;\n  do x;\n}\n"}}, 0,
               "Output file written, datasize is 1 element(s).\n"},
        LfCase{"TwoLinesOf1000Characters",
               {{"prog.q", Comment(1000) + "\n" + Comment(1000) + "\nvoid main() { }\n"}}, 0,
               "Output file written, datasize is 0 element(s).\n"},
        LfCase{"LineOf1024Characters", {{"prog.q", "int x;\n" + Comment(1024) + "\nvoid main() { }\n"}}, 1,
               "unhandled error: max linesize exceeded in prog.q\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// examples/run.sh in a copy of the source tree whose build directory links
// to the tools under test; cmake is a stand-in that does nothing.
class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path() / "root/examples");
    fs::copy_file(fs::path(EXAMPLES_DIR) / "run.sh", dir_.Path() / "root/examples/run.sh");
    for (const auto& [name, target] : std::map<std::string, std::string>{{"runner/quarn", QUARN_PATH}}) {
      fs::create_directories((dir_.Path() / "root/build" / name).parent_path());
      fs::create_symlink(target, dir_.Path() / "root/build" / name);
    }
    dir_.Script("fakebin/cmake", "exit 0");
  }

  Finished Run(const std::string& source) {
    return RunIn(dir_, (dir_.Path() / "fakebin").string() + ":" + ::getenv("PATH"),
                 "bash root/examples/run.sh " + source + " > console.txt 2>&1");
  }

  Scratch dir_;
};

// A failed compile runs nothing, and a code file of an earlier compile
// beside the source is never taken for this one's.
TEST_F(RunScript, FailedCompileStopsWithItsStatus) {
  dir_.Write("src/prog.q", "void main() { do 1 }\r\n");
  dir_.Write("src/prog.cod", "stale");
  Finished run = Run("src/prog.q");
  EXPECT_EQ(run.Status, 1) << run.Console;
  EXPECT_EQ(run.Console, "prog.q:1: syntax error near '}'\n");
  EXPECT_EQ(dir_.Read("src/prog.cod"), "stale");
}

TEST_F(RunScript, CleanCompileRunsWithItsArguments) {
  dir_.Write("src/prog.q", "string argv(int i);\r\nvoid main() { do \"ran \" + argv(1); }\r\n");
  Finished run = Run("src/prog.q first");
  EXPECT_EQ(run.Status, 0) << run.Console;
  EXPECT_EQ(run.Console, "ran first\n");
}

}  // namespace
}  // namespace quarn::e2e
