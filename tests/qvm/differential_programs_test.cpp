// Every program of the repository (the examples, the benchmarks, the language
// cases and the compiler fuzz corpora), compiled in memory and run plain and
// fast: the two runs must record the same hook and routine calls, each with
// the same state seen, and end in the same state. Then the plain run is
// stopped by a budget after k instructions and the rest run fast, for every
// k of a short program and for spread-out k of a longer one: a fast step must
// start wherever a budget stop leaves IP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "differential_run.h"
#include "quarn/compiler.h"

namespace quarn::differential {
namespace {

namespace fs = std::filesystem;

// The benchmarks run for 10^8 instructions and more; their loop bounds and
// arguments are cut so that the plain runs stay short. Each text must occur
// in its program.
struct Cut {
  const char* Program;
  const char* From;
  const char* To;
};
constexpr Cut kCuts[] = {
    {"calls.q", "i < 3000000", "i < 300"},
    {"collatz.q", "n < 100000", "n < 60"},
    {"concat.q", "i < 20000", "i < 4"},
    {"convert.q", "i < 6000000", "i < 600"},
    {"cos.q", "i < 5000000", "i < 500"},
    {"fib.q", "fib(32)", "fib(11)"},
    {"globals.q", "n = 3000000", "n = 300"},
    {"integrate.q", "n = 8388608", "n = 512"},
    {"loop.q", "n = 40000000", "n = 4000"},
    {"multi.q", "i < 10000000", "i < 500"},
    {"nested.q", "i < 500", "i < 2"},
    {"nested.q", "j < 200", "j < 3"},
    {"nested.q", "k < 250", "k < 40"},
    {"smallfuncs.q", "i < 2000000", "i < 200"},
    {"strbuild.q", "r < 30000", "r < 5"},
    {"strcmp.q", "i < 5000000", "i < 300"},
    {"tak.q", "tak(24, 16, 8)", "tak(9, 6, 3)"},
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The include file the compiler fuzz corpora were made with.
CompileOptions WithFuzzLibrary() {
  CompileOptions options;
  options.ReadRequired = [](const std::string& name) -> std::optional<std::string> {
    if (name == "lib.q") return std::string("int shared;\r\nint twice(int n) { return n * 2; }\r\n");
    return std::nullopt;
  };
  return options;
}

// The block of [source], or nullptr when it does not compile.
std::shared_ptr<const QCodeBlock> Compile(const std::string& name, const std::string& source) {
  const CompiledProgram program = CompileProgram(name, source, WithFuzzLibrary());
  return program.Succeeded ? LoadProgram(program, name) : nullptr;
}

class DifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingHooks(); }
  void TearDown() override { RestoreDefaultHooks(); }
};

// The examples, the benchmarks (cut) and the language cases, one test each.
std::vector<std::string> RepositoryPrograms() {
  std::vector<std::string> found;
  for (const char* dir : {"examples", "bench/programs", "tests/language"})
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_ROOT) / dir))
      if (entry.is_regular_file() && entry.path().extension() == ".q")
        found.push_back(fs::relative(entry.path(), SOURCE_ROOT).generic_string());
  std::sort(found.begin(), found.end());
  return found;
}

class RepositoryProgramTest : public DifferentialTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RepositoryProgramTest, FastRunsMatchThePlainRun) {
  const fs::path path = fs::path(SOURCE_ROOT) / GetParam();
  std::string source = ReadFile(path);
  if (GetParam().starts_with("bench/"))
    for (const Cut& cut : kCuts)
      if (path.filename() == cut.Program) {
        const size_t at = source.find(cut.From);
        ASSERT_NE(at, std::string::npos) << "the cut '" << cut.From << "' no longer fits " << GetParam();
        source.replace(at, std::string_view(cut.From).size(), cut.To);
      }
  const std::shared_ptr<const QCodeBlock> block = Compile(path.filename().string(), source);
  if (block == nullptr) GTEST_SKIP() << "no code: the program does not compile";
  Watchdog::Label(GetParam());
  // The language cases of a million turns run some 10^7 instructions.
  Limits limits;
  limits.Instructions = 40'000'000;
  uint64_t length = 0;
  EXPECT_EQ(CheckProgram(*block, limits, kStopWork, length), "");
  if (length == 0) GTEST_SKIP() << "longer than the plain run's limits";
  RecordProperty("plain_instructions", std::to_string(length));
}

INSTANTIATE_TEST_SUITE_P(Repository, RepositoryProgramTest, ::testing::ValuesIn(RepositoryPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The compiler fuzz corpora: every input that compiles, each code file once,
// split into shards by file name (the corpora share many names) so that
// they run side by side. The fuzzers ran them for some 10^4 instructions;
// the plain run stops at 200,000.
constexpr int kShards = 4;

class FuzzCorpusTest : public DifferentialTest, public ::testing::WithParamInterface<int> {};

TEST_P(FuzzCorpusTest, FastRunsMatchThePlainRun) {
  std::vector<fs::path> inputs;
  for (const char* corpus : {"fuzz/corpus/fuzz_compiler", "fuzz/corpus/fuzz_chain"})
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_ROOT) / corpus))
      if (entry.is_regular_file() &&
          std::hash<std::string>{}(entry.path().filename().string()) % kShards == static_cast<size_t>(GetParam()))
        inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());
  Limits limits;
  limits.Instructions = 200'000;
  std::set<std::vector<uint8_t>> seen;
  int compiled = 0, dropped = 0;
  for (const fs::path& input : inputs) {
    const CompiledProgram program = CompileProgram("program.q", ReadFile(input), WithFuzzLibrary());
    if (!program.Succeeded || !seen.insert(program.CodeFile).second) continue;
    const std::shared_ptr<const QCodeBlock> block = LoadProgram(program, "program.q");
    if (block == nullptr) continue;
    ++compiled;
    Watchdog::Label(input.string());
    uint64_t length = 0;
    EXPECT_EQ(CheckProgram(*block, limits, kStopWork / 1000, length), "") << input;
    if (length == 0) ++dropped;
  }
  RecordProperty("programs", compiled);
  RecordProperty("dropped_for_limits", dropped);
  EXPECT_GT(compiled, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzCorpusTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace quarn::differential
