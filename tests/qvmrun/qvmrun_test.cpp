/*
 * Runs the real qvmrun binary through the shell and checks its console output and exit status. The
 * fixture gives each test a directory of its own; a test writes test.cod there, sometimes with
 * test.cdbg beside it, and RunHost starts the program and returns an Outcome. The files range from
 * a minimal program through faulting programs and malformed images to inputs that never end. A
 * program that starts prints the trace line first, so its absence shows that a file was refused
 * before the run.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "code_builder.h"
#include "quarn/code_file_limits.h"
#include "quarn/debug_map.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;
using O = Opcode;

// Status is the exit code, or -1 when the shell did not exit normally.
struct Outcome {
  std::string Output;
  int Status;
};

// Runs qvmrun in a directory of its own, with [codeFile] as its test.cod
// unless it is null.
class QvmrunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the test name together keep the directories of tests running at the
    // same time apart.
    dir_ = fs::temp_directory_path() / ("qvmrun_" + std::to_string(std::random_device()()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteTestFile(const std::vector<uint8_t>& bytes) {
    std::ofstream((dir_ / "test.cod").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Runs qvmrun with standard output to [output], a path in its directory
  // or a device. A run that does not end within a minute, or writes more
  // than 10 MB, is stopped.
  Outcome RunHost(const std::string& output = "out.txt") {
    // The cd and the file-size limit act in the shell that system starts, so the test process
    // keeps its own directory and limits. The redirections belong to the last command and are
    // opened after the cd, which is why a plain out.txt lands in the test's directory. A run
    // stopped by timeout gives status 124, which cannot pass for the 0 or 1 that the tests expect.
    std::string command = "cd '" + dir_.string() + "' && ulimit -f 20000 && timeout 60 '" QVMRUN_PATH "' > " + output +
                          " 2> err.txt < /dev/null";
    int raw = std::system(command.c_str());
    // This reads out.txt whatever [output] was. After a run into a device the text is empty or
    // left from an earlier run, so only Status means something then.
    std::ifstream out((dir_ / "out.txt").string(), std::ios::binary);
    std::stringstream text;
    text << out.rdbuf();
    std::ifstream err((dir_ / "err.txt").string());
    std::stringstream errors;
    errors << err.rdbuf();
    // This is checked on each run, so a test gets it without asking for it.
    EXPECT_EQ(errors.str(), "") << "nothing goes to standard error";
    return {text.str(), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  }

  fs::path dir_;
};

// The number after "at" is the offset of main: 0 here, and 16 in the test below whose main starts
// at 16.
const std::string kTrace = "QUARN DEBUG: executing 0 at 0 stack 0\n";

TEST_F(QvmrunTest, WithoutTestCodOnlyTheOpenFailureIsPrinted) {
  Outcome run = RunHost();
  EXPECT_EQ(run.Output, "fatal vm error: could not open test.cod\n");
  EXPECT_EQ(run.Status, 1);
}

TEST_F(QvmrunTest, TheEighteenByteHaltFile) {
  // Eight header bytes that begin with the code size 1, one byte of code, the name length 4, the
  // four letters of main and its four-byte offset 0: 8 + 1 + 1 + 4 + 4 = 18.
  WriteTestFile({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71, 0x04, 'm', 'a', 'i', 'n', 0x00, 0x00, 0x00, 0x00});
  Outcome run = RunHost();
  EXPECT_EQ(run.Output, kTrace);
  EXPECT_EQ(run.Status, 0);
}

struct HostCase {
  const char* Name;
  CodeBuilder Code;
  std::string Output;  // after the trace line
  int Status;
};

TEST_F(QvmrunTest, ProgramsRunOnce) {
  // The recursion case depends on byte offsets: PUSHS "before" takes eight bytes and TRAP one, so
  // the CALL stands at offset 9 and calls itself. Changing that string means changing the operand
  // too. The last case shows that a reported error can leave the program running and still make
  // the exit status 1.
  const HostCase cases[] = {
      {"cos of zero", CodeBuilder().PushF(0.0f).Op(O::CALLE, "cos").Op(O::TRAP), "Trap: 1\n", 0},
      {"cos of 2^63", CodeBuilder().PushF(9223372036854775808.0f).Op(O::CALLE, "cos").Op(O::TRAP), "Trap: 0\n", 0},
      {"sleep ends the program",
       CodeBuilder().Op(O::PUSHI, 1).Op(O::SLEEP).Op(O::PUSHS, "after").Op(O::TRAP), "", 0},
      {"a refused wait would end it too; the default goes on",
       CodeBuilder().Op(O::PUSHS, "w").Op(O::WAIT).Op(O::PUSHS, "after").Op(O::TRAP), "Trap: after\n", 0},
      {"main runs to its end", CodeBuilder().Op(O::PUSHS, "end").Op(O::TRAP).Op(O::RET), "Trap: end\n", 0},
      {"value error is reported",
       CodeBuilder().Op(O::PUSHS, "x").Op(O::PUSHI, 1).Op(O::SUB).Op(O::TRAP),
       "fatal vm error: stack error: Invalid variant type conversion\n", 1},
      {"floating-point fault is unhandled",
       CodeBuilder().Op(O::PUSHS, "before").Op(O::TRAP).Op(O::PUSHI, 1).Op(O::PUSHI, 0).Op(O::DIV),
       "Trap: before\nunhandled error: Floating point division by zero\n", 1},
      {"bad code is reported", CodeBuilder().Raw({0xB0, 0x01}), "fatal vm error: bad code: operand runs past the end of the code at offset 0\n", 1},
      // Endless recursion: what was printed before the stop is all there.
      {"a stack fault ends the program",
       CodeBuilder().Op(O::PUSHS, "before").Op(O::TRAP).Op(O::CALL, 9).Op(O::PUSHS, "after").Op(O::TRAP),
       "Trap: before\nfatal vm error: data stack overflow\n", 1},
      {"an unregistered method ends the program",
       CodeBuilder().Op(O::PUSHI, 1).Op(O::CALLE, "sin").Op(O::PUSHS, "after").Op(O::TRAP),
       "fatal vm error: unregistered external method \"sin\"\n", 1},
      {"a report the run goes on after fails it too",
       CodeBuilder().Op(O::PUSHI, 1).Op(O::JZ, -1).Op(O::PUSHS, "after").Op(O::TRAP),
       "fatal vm error: jump outside of boundary\nTrap: after\n", 1},
  };
  for (const HostCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // The cases share one directory. Opening the stream truncates test.cod, so a shorter image
    // keeps no tail of the one before.
    WriteTestFile(MainFile(test.Code));
    Outcome run = RunHost();
    EXPECT_EQ(run.Output, kTrace + test.Output);
    EXPECT_EQ(run.Status, test.Status);
  }
}

TEST_F(QvmrunTest, FilesThatRunNothing) {
  // These outputs are compared without kTrace, since the run must end before the trace line. In
  // "main outside the code" the code is one byte long, so offset 1 is the first one past it: the
  // bound is exclusive.
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    std::string Output;
    int Status;
  } cases[] = {
      {"truncated header", {0x01, 0x00, 0x00, 0x00, 0x00}, "unhandled error: Read beyond end of file\n", 1},
      {"truncated symbol", {0x01, 0, 0, 0, 0, 0, 0, 0, 0x71, 0x04, 'm', 'a'}, "unhandled error: Read beyond end of file\n", 1},
      {"no main", CodeFile({0x71}, 0, {{"start", 0}}), "fatal vm error: no entry main in test.cod\n", 1},
      {"main outside the code", CodeFile({0x71}, 0, {{"main", 1}}),
       "fatal vm error: entry main at offset 1 is outside the code of test.cod\n", 1},
      {"negative code size", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "fatal vm error: invalid code file test.cod: negative code size -1\n", 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    WriteTestFile(test.File);
    Outcome run = RunHost();
    EXPECT_EQ(run.Output, test.Output);
    EXPECT_EQ(run.Status, test.Status);
  }
}

TEST_F(QvmrunTest, AFailedConsoleWriteIsAFailure) {
  WriteTestFile(MainFile(CodeBuilder().Op(O::PUSHS, "lost").Op(O::TRAP)));
  // Writes to /dev/full fail with a full-device error, though opening it works. The second run
  // shows that the program itself succeeds, so the 1 comes from the lost output.
  EXPECT_EQ(RunHost("/dev/full").Status, 1);
  // The same file with a working console.
  EXPECT_EQ(RunHost().Status, 0);
}

// Endless code files: a device, and a FIFO whose writer never stops. The
// writer ends with SIGPIPE when qvmrun closes the FIFO.
TEST_F(QvmrunTest, AnEndlessCodeFileIsRefused) {
  // Zeros read as a header with code size 0 and then as symbol records without end, so the limit
  // on their number has to stop the reading.
  fs::create_symlink("/dev/zero", dir_ / "test.cod");
  Outcome zeros = RunHost();
  EXPECT_EQ(zeros.Output, "fatal vm error: invalid code file test.cod: more than " +
                              std::to_string(quarn::kMaxSymbolRecords) + " symbol records\n");
  EXPECT_EQ(zeros.Status, 1);

  // This removes the link and not the device; mkfifo would refuse a name that exists.
  fs::remove(dir_ / "test.cod");
  ASSERT_EQ(std::system(("mkfifo '" + (dir_ / "test.cod").string() + "'").c_str()), 0);
  // A header stating the largest code size, then endless bytes.
  const std::string writer = "cd '" + dir_.string() + "' && { printf '\\370\\377\\377\\003\\000\\000\\000\\000'; yes; } > test.cod 2> /dev/null &";
  // The writer has to run in the background, because opening a FIFO for writing blocks until a
  // reader opens it, and qvmrun starts only afterwards.
  ASSERT_EQ(std::system(writer.c_str()), 0);
  Outcome fed = RunHost();
  // The header states 0x03FFFFF8 = 67108856 bytes of code. With the eight header bytes that makes
  // exactly 67108864, so the stated size passes and the bytes that follow break the limit.
  EXPECT_EQ(fed.Output, "fatal vm error: invalid code file test.cod: longer than 67108864 bytes\n");
  EXPECT_EQ(fed.Status, 1);
}

// With test.cdbg beside test.cod, the fatal-error lines and the
// unhandled-error line name the source line and the calls in progress.
TEST_F(QvmrunTest, ReportsNameTheSourceLinesOfTestCdbg) {
  // fact() at 0 divides by zero on line 4; main at 16 calls it on line 9,
  // then, on line 10, a method nobody registered.
  CodeBuilder code;
  code.Op(O::PUSHBP).Op(O::MSPBP).Op(O::PUSHI, 1).Op(O::PUSHI, 0).Op(O::DIV).Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
  // The two PUSHI take five bytes each and the six other instructions one each, which gives 16.
  const int32_t main_at = code.Here();
  code.Op(O::PUSHBP).Op(O::MSPBP).Op(O::CALL, 0);
  const int32_t second = code.Here();
  code.Op(O::CALLE, "sin").Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
  auto map_for = [&](const std::vector<uint8_t>& image) {
    CodeDebugMapBuilder map;
    map.AddFunction(0, uint32_t(main_at), "fact");
    map.AddFunction(uint32_t(main_at), uint32_t(code.Here()), "main");
    map.AddLine(0, "prog.q", 3);
    map.AddLine(2, "prog.q", 4);
    map.AddLine(uint32_t(main_at), "prog.q", 9);
    map.AddLine(uint32_t(second), "prog.q", 10);
    return WriteDebugMap(map.Finish(CodeFileKey::Of(image.data(), image.size())));
  };

  struct Case {
    const char* What;
    int32_t Divisor;
    std::string Output;
  };
  const Case cases[] = {
      {"a floating-point fault", 0,
       "unhandled error: prog.q:4: in fact: Floating point division by zero\n  called from prog.q:9: in main\n"},
      {"an unregistered method", 2, "fatal vm error: prog.q:10: in main: unregistered external method \"sin\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CodeBuilder program = code;
    // PUSHBP, MSPBP and the five bytes of PUSHI 1 put the opcode of PUSHI 0 at 7 and the low byte
    // of its operand at 8. With 2 the division succeeds and main goes on to "sin". The length
    // stays the same, so the offsets in the map still hold.
    program.Bytes[8] = static_cast<uint8_t>(c.Divisor);  // the operand of PUSHI 0
    std::vector<uint8_t> image = CodeFile(program.Bytes, 0, {{"main", main_at}});
    WriteTestFile(image);
    // The map carries a key made from the image, so it has to be built again for each patched
    // program.
    std::vector<uint8_t> bytes = map_for(image);
    std::ofstream((dir_ / "test.cdbg").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Outcome outcome = RunHost();
    EXPECT_EQ(outcome.Output, "QUARN DEBUG: executing 0 at 16 stack 0\n" + c.Output);
    EXPECT_EQ(outcome.Status, 1);
  }
  // A map of another build changes nothing.
  std::vector<uint8_t> image = CodeFile(code.Bytes, 0, {{"main", main_at}});
  // The loop patched copies, so this image still divides by 0, while test.cdbg on disk has the key
  // of the image that divides by 2.
  WriteTestFile(image);
  EXPECT_EQ(RunHost().Output, "QUARN DEBUG: executing 0 at 16 stack 0\nunhandled error: Floating point division by zero\n");
}

}  // namespace
}  // namespace quarn::testing
