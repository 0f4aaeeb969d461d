/*
 * Checks the bundled .q examples two ways. The first test compiles and runs each one and compares
 * the joined consoles with the stored text; the second reads the raw bytes for line ends. Neither
 * keeps a list of names, so a new example is picked up from the directory but needs its .out file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "program_runner.h"

namespace quarn::e2e {
namespace {

// Every bundled example compiles cleanly and prints what its expected
// output file (tests/e2e/expected/<name>.out) says.
TEST(Examples, RunAsExpected) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".q") continue;
    ++examples;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    // Binary mode keeps the stored bytes unchanged for the exact comparison.
    std::ifstream expectedFile(std::string(EXPECTED_DIR) + "/" + name + ".out", std::ios::binary);
    ASSERT_TRUE(expectedFile) << "no expected output for " << name;
    std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());

    ProgramRun run = CompileAndRunFile(entry.path().string());
    EXPECT_TRUE(run.Ran) << run.Compile;
    EXPECT_EQ(run.Compile + WithoutEntryOffset(run.Run), expected);
  }
  // Without this, a directory holding no .q file would pass with nothing checked.
  EXPECT_GT(examples, 0);
}

// The language requires CR LF line ends; the examples keep them.
TEST(Examples, UseCrLfLineEnds) {
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".q") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        // Testing i > 0 first keeps text[i - 1] in range when the file begins with a line feed.
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << entry.path() << " offset " << i;
      }
    }
  }
}

}  // namespace
}  // namespace quarn::e2e
