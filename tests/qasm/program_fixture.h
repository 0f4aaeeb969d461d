#pragma once

// Running the qasm program in a fresh directory per test.

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quarn::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct RunResult {
  int Status;
  std::string Output;
};

// A fresh directory per test, removed afterwards; the program runs inside it.
class QasmProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("qasm_program_" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult Run(const std::string& arguments) {
    RunResult result{RunWithOutput(arguments, "> qasm.out"), ReadFile(dir_ / "qasm.out")};
    fs::remove(dir_ / "qasm.out");
    return result;
  }

  // The exit status of qasm with standard output sent by the shell
  // redirection [output]; -1 when a signal ended it.
  int RunWithOutput(const std::string& arguments, const std::string& output) {
    std::string command = "cd '" + dir_.string() + "' && '" QASM_PATH "' " + arguments + " " + output + " 2> qasm.err";
    int status = std::system(command.c_str());
    EXPECT_EQ(ReadFile(dir_ / "qasm.err"), "") << "standard error must stay empty";
    fs::remove(dir_ / "qasm.err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Names in [dir] (the test's directory by default), to see that no
  // temporary file is left over.
  std::vector<std::string> Entries(const fs::path& dir = {}) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.empty() ? dir_ : dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

inline constexpr std::string_view kProgram = "$DATA 1\r\n$SYMBOL main L1\r\nL1:\r\nPUSHI 5\r\nTRAP\r\nRET\r\n";

}  // namespace quarn::testing
