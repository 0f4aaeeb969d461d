// The two worked programs, assembled and run by qvmrun as test.cod.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;

// Assembles [text], runs qvmrun on it in a fresh directory and returns its output.
std::string RunInVm(std::string_view text, int& status) {
  std::random_device seed;
  fs::path dir = fs::temp_directory_path() / ("qasm_qvmrun_" + std::to_string(seed()));
  fs::create_directories(dir);
  {
    // The inner scope closes the stream, so its bytes are flushed before qvmrun starts; otherwise
    // it could read a partly written test.cod.
    std::ofstream out(dir / "test.cod", std::ios::binary);
    out << ImageOf(text);
  }
  // No file name is passed: qvmrun finds test.cod through the working directory. Standard error
  // joins run.out, so anything written there also shows up in the text the tests match.
  std::string command = "cd '" + dir.string() + "' && '" QVMRUN_PATH "' > run.out 2>&1";
  int raw = std::system(command.c_str());
  // -1 stands for a run that did not exit normally, so it cannot be mistaken for the expected 0.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(dir / "run.out", std::ios::binary);
  std::ostringstream output;
  output << in.rdbuf();
  fs::remove_all(dir);
  return output.str();
}

class QvmrunRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test bodies from running at all.
    if (!fs::exists(QVMRUN_PATH)) GTEST_SKIP() << "qvmrun is not built";
  }
};

TEST_F(QvmrunRuns, CosProgramTrapsTheCosineOfOneHalf) {
  int status = 0;
  std::string output = RunInVm(
      "$DATA 1\r\n$SYMBOL main L2\r\nL2:\r\nPUSHBP\r\nMSPBP\r\nPUSHF 0.5\r\nCALLE cos\r\nPOPR R0\r\nPUSHR R0\r\n"
      "TRAP\r\nMBPSP\r\nPOPBP\r\nRET\r\n",
      status);
  EXPECT_EQ(status, 0);
  // regex_match must cover the whole output, so an extra line fails the test. The cosine of 0.5 is
  // 0.877582..., and the digits after 0.87758 are left open.
  EXPECT_TRUE(std::regex_match(output, std::regex("QUARN DEBUG: executing -?[0-9]+ at 0 stack 0\r?\n"
                                                  "Trap: 0\\.87758[0-9]*\r?\n")))
      << output;
}

TEST_F(QvmrunRuns, AddProgramRunsWithoutAFault) {
  int status = 0;
  std::string output = RunInVm(
      "$DATA 1\r\n$SYMBOL add L1\r\n$SYMBOL main L2\r\nL1:\r\nPUSHBP\r\nMSPBP\r\nPUSHDISP -2\r\nPUSHDISP -3\r\n"
      "ADD\r\nPOPDISP -3\r\nMBPSP\r\nPOPBP\r\nMTSD 1\r\nSUBSP 1\r\nRET\r\nL2:\r\nPUSHBP\r\nMSPBP\r\nPUSHI 1\r\n"
      "PUSHI 2\r\nCALL L1\r\nPOPR R0\r\nMBPSP\r\nPOPBP\r\nRET\r\n",
      status);
  EXPECT_EQ(status, 0);
  // main starts at 31, behind the code of add; in the cosine program it comes first and starts at
  // 0.
  EXPECT_TRUE(std::regex_match(output, std::regex("QUARN DEBUG: executing -?[0-9]+ at 31 stack 0\r?\n"))) << output;
}

// The same program with PUSHR R0 / TRAP after the call shows the sum.
TEST_F(QvmrunRuns, AddProgramStoresThree) {
  int status = 0;
  // Lines end in a bare newline here rather than CR LF, and main must still start at 31.
  std::string output = RunInVm(
      "$DATA 1\n$SYMBOL add L1\n$SYMBOL main L2\nL1:\nPUSHBP\nMSPBP\nPUSHDISP -2\nPUSHDISP -3\nADD\n"
      "POPDISP -3\nMBPSP\nPOPBP\nMTSD 1\nSUBSP 1\nRET\nL2:\nPUSHBP\nMSPBP\nPUSHI 1\nPUSHI 2\nCALL L1\nPOPR R0\n"
      "PUSHR R0\nTRAP\nMBPSP\nPOPBP\nRET\n",
      status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::regex_match(output, std::regex("QUARN DEBUG: executing -?[0-9]+ at 31 stack 0\r?\nTrap: 3\r?\n")))
      << output;
}

}  // namespace
}  // namespace quarn::testing
