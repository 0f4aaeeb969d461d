#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "code_builder.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;
using O = Opcode;

struct Outcome {
  std::string Output;
  int Status;
};

// Runs qvmrun in a directory of its own, with [codeFile] as its test.cod
// unless it is null.
class QvmrunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvmrun_" + std::to_string(std::random_device()()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteTestFile(const std::vector<uint8_t>& bytes) {
    std::ofstream((dir_ / "test.cod").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  Outcome RunHost() {
    std::string command = "cd '" + dir_.string() + "' && '" QVMRUN_PATH "' > out.txt 2> err.txt < /dev/null";
    int raw = std::system(command.c_str());
    std::ifstream out((dir_ / "out.txt").string(), std::ios::binary);
    std::stringstream text;
    text << out.rdbuf();
    std::ifstream err((dir_ / "err.txt").string());
    std::stringstream errors;
    errors << err.rdbuf();
    EXPECT_EQ(errors.str(), "") << "nothing goes to standard error";
    return {text.str(), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  }

  fs::path dir_;
};

const std::string kTrace = "QUARN DEBUG: executing 0 at 0 stack 0\n";

TEST_F(QvmrunTest, WithoutTestCodOnlyTheOpenFailureIsPrinted) {
  Outcome run = RunHost();
  EXPECT_EQ(run.Output, "fatal vm error: could not open test.cod\n");
  EXPECT_EQ(run.Status, 0);
}

TEST_F(QvmrunTest, TheEighteenByteHaltFile) {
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
  const HostCase cases[] = {
      {"cos of zero", CodeBuilder().PushF(0.0f).Op(O::CALLE, "cos").Op(O::TRAP), "Trap: 1\n", 0},
      {"cos of 2^63", CodeBuilder().PushF(9223372036854775808.0f).Op(O::CALLE, "cos").Op(O::TRAP), "Trap: 0\n", 0},
      {"sleep ends the program",
       CodeBuilder().Op(O::PUSHI, 1).Op(O::SLEEP).Op(O::PUSHS, "after").Op(O::TRAP), "", 0},
      {"a refused wait would end it too; the default goes on",
       CodeBuilder().Op(O::PUSHS, "w").Op(O::WAIT).Op(O::PUSHS, "after").Op(O::TRAP), "Trap: after\n", 0},
      {"value error is reported",
       CodeBuilder().Op(O::PUSHS, "x").Op(O::PUSHI, 1).Op(O::SUB).Op(O::TRAP),
       "fatal vm error: stack error: Invalid variant type conversion\n", 0},
      {"floating-point fault is unhandled",
       CodeBuilder().Op(O::PUSHS, "before").Op(O::TRAP).Op(O::PUSHI, 1).Op(O::PUSHI, 0).Op(O::DIV),
       "Trap: before\nunhandled error: Floating point division by zero\n", 1},
      {"bad code is reported", CodeBuilder().Raw({0xB0, 0x01}), "fatal vm error: bad code: operand runs past the end of the code at offset 0\n", 0},
  };
  for (const HostCase& test : cases) {
    SCOPED_TRACE(test.Name);
    WriteTestFile(MainFile(test.Code));
    Outcome run = RunHost();
    EXPECT_EQ(run.Output, kTrace + test.Output);
    EXPECT_EQ(run.Status, test.Status);
  }
}

TEST_F(QvmrunTest, FilesThatRunNothing) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    std::string Output;
    int Status;
  } cases[] = {
      {"truncated header", {0x01, 0x00, 0x00, 0x00, 0x00}, "unhandled error: Read beyond end of file\n", 1},
      {"truncated symbol", {0x01, 0, 0, 0, 0, 0, 0, 0, 0x71, 0x04, 'm', 'a'}, "unhandled error: Read beyond end of file\n", 1},
      {"no main", CodeFile({0x71}, 0, {{"start", 0}}), "", 0},
      {"negative code size", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "fatal vm error: invalid code file test.cod: negative code size -1\n", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    WriteTestFile(test.File);
    Outcome run = RunHost();
    EXPECT_EQ(run.Output, test.Output);
    EXPECT_EQ(run.Status, test.Status);
  }
}

}  // namespace
}  // namespace quarn::testing
