// One test per tests/language/<feature>/<case>.q: the program is compiled
// and run, and everything it prints must equal <case>.out beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "line_diff.h"
#include "program_runner.h"

namespace quarn::language {
namespace {

namespace fs = std::filesystem;

// An unopened file gives an empty string, the same as an empty file, so callers tell the two apart
// by [found]. Binary mode keeps CR and LF bytes as stored, which makes the later comparison exact.
std::string ReadFile(const fs::path& path, bool* found) {
  std::ifstream file(path, std::ios::binary);
  *found = static_cast<bool>(file);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One object per .q file, built by the factory that main registers. It overrides TestBody itself
// because no TEST macro stands behind it.
class LanguageCase : public ::testing::Test {
 public:
  explicit LanguageCase(fs::path source) : source_(std::move(source)) {}

  void TestBody() override {
    fs::path expectedPath = source_;
    expectedPath.replace_extension(".out");
    bool found = false;
    const std::string expected = ReadFile(expectedPath, &found);
    // The program runs before [found] is asserted, so that the message for a missing .out file can
    // show what was printed.
    const e2e::ProgramRun run = e2e::CompileAndRunFile(source_.string());
    // The compiler's text comes first and the run's after it, so an .out file must hold both in
    // that order.
    const std::string console = run.Compile + e2e::WithoutEntryOffset(run.Run);
    ASSERT_TRUE(found) << "no " << expectedPath.string() << "; the program printed:\n" << console;
    if (console != expected)
      ADD_FAILURE() << "console of " << source_.string() << " (- expected, + printed):\n"
                    << LineDiff(expected, console);
  }

 private:
  fs::path source_;
};

// Every .q file below [root], in name order so the test list is stable.
std::vector<fs::path> CaseFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error_code overloads keep the walk from throwing: a root that cannot be read gives an
  // empty list, which main reports.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".q") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// "if/dangling_else" for <root>/if/dangling_else.q.
std::string CaseName(const fs::path& root, const fs::path& file) {
  // Purely textual, without touching the disk.
  fs::path relative = file.lexically_relative(root);
  relative.replace_extension();
  return relative.generic_string();
}

// An expected output whose program was renamed or removed would be
// skipped without a word.
TEST(LanguageFiles, EveryOutputHasItsProgram) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(LANGUAGE_CASES_DIR, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".out") continue;
    fs::path source = it->path();
    // replace_extension changes [source] in place, while it->path() still names the .out file for
    // the message.
    EXPECT_TRUE(fs::exists(source.replace_extension(".q"))) << it->path().string() << " has no program";
  }
  // An error also ends the loop, so without this check a failed walk would pass.
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
}  // namespace quarn::language

int main(int argc, char** argv) {
  namespace language = quarn::language;
  ::testing::InitGoogleTest(&argc, argv);
  const std::filesystem::path root = LANGUAGE_CASES_DIR;
  const std::vector<std::filesystem::path> files = language::CaseFiles(root);
  // Registration has to precede RUN_ALL_TESTS, which calls the factories; each one holds its own
  // copy of the path.
  for (const std::filesystem::path& file : files) {
    ::testing::RegisterTest("Language", language::CaseName(root, file).c_str(), nullptr, nullptr, __FILE__,
                            __LINE__, [file]() -> ::testing::Test* { return new language::LanguageCase(file); });
  }
  // Otherwise an empty folder would pass, with no case run.
  if (files.empty()) {
    std::fprintf(stderr, "no language cases below %s\n", LANGUAGE_CASES_DIR);
    return 1;
  }
  return RUN_ALL_TESTS();
}
