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

// The first difference of two event lists, or "" when they are equal.
std::string FirstDifference(const std::vector<std::string>& plain, const std::vector<std::string>& fast) {
  for (size_t i = 0; i < std::max(plain.size(), fast.size()); ++i) {
    const std::string p = i < plain.size() ? plain[i] : "(none)";
    const std::string f = i < fast.size() ? fast[i] : "(none)";
    if (p != f) return "event " + std::to_string(i) + "\n plain: " + p + "\n fast:  " + f;
  }
  return "";
}

// "" when [fast] ends as [plain] did, else what differs.
std::string Compare(const Outcome& plain, const Outcome& fast) {
  std::string difference = FirstDifference(plain.Events, fast.Events);
  if (difference.empty() && plain.End != fast.End)
    difference = "end state\n plain: " + plain.End + "\n fast:  " + fast.End;
  return difference;
}

// "" when the fast run of [block] after [plainFirst] plain instructions
// ends as [plain] did; else what differs, from runs that keep every state
// a hook saw in full.
std::string CompareRun(const QCodeBlock& block, const Outcome& plain, uint64_t plainFirst, const Limits& limits) {
  if (Compare(plain, Execute(block, plainFirst, limits)).empty()) return "";
  KeepFullStates() = true;
  const std::string difference = Compare(Execute(block, kAllPlain, limits), Execute(block, plainFirst, limits));
  KeepFullStates() = false;
  return difference;
}

// The budget stops tried on a program of [length] plain instructions: every
// one of a short program; else as many as [kStopWork] instructions of runs
// allow (at least a few, at most [kSpreadStops]), spread out with an odd
// stride, so that stops fall at every place of a repeated sequence.
constexpr uint64_t kEveryStopUpTo = 3000;
constexpr uint64_t kSpreadStops = 150;
constexpr uint64_t kStopWork = 20'000'000;
std::vector<uint64_t> BudgetStops(uint64_t length, uint64_t work) {
  std::vector<uint64_t> stops;
  if (length <= kEveryStopUpTo) {
    for (uint64_t k = 1; k <= length; ++k) stops.push_back(k);
    return stops;
  }
  const uint64_t count = std::clamp<uint64_t>(work / length, 4, kSpreadStops);
  const uint64_t stride = (length / count) | 1;
  for (uint64_t k = 1; k <= length; k += stride) stops.push_back(k);
  return stops;
}

// "" when the plain run of [block] and its fast run, and budget stops
// followed by fast runs, agree; else the first difference. [work] bounds
// the instructions spent on budget stops. Sets [length] to the plain run's
// instructions, 0 when it was dropped for its limits.
std::string CheckProgram(const QCodeBlock& block, const Limits& limits, uint64_t work, uint64_t& length) {
  const Outcome plain = Execute(block, kAllPlain, limits);
  length = plain.Complete ? plain.PlainInstructions : 0;
  if (!plain.Complete) return "";
  std::string difference = CompareRun(block, plain, 0, limits);
  if (!difference.empty()) return "fast run: " + difference;
  for (uint64_t stop : BudgetStops(plain.PlainInstructions, work)) {
    difference = CompareRun(block, plain, stop, limits);
    if (!difference.empty()) return "fast run after a budget stop at " + std::to_string(stop) + ": " + difference;
  }
  return "";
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
// split into shards so that they run side by side.
constexpr int kShards = 4;

class FuzzCorpusTest : public DifferentialTest, public ::testing::WithParamInterface<int> {};

TEST_P(FuzzCorpusTest, FastRunsMatchThePlainRun) {
  std::vector<fs::path> inputs;
  for (const char* corpus : {"fuzz/corpus/fuzz_compiler", "fuzz/corpus/fuzz_chain"})
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_ROOT) / corpus))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());
  std::set<std::vector<uint8_t>> seen;
  int compiled = 0, dropped = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < inputs.size(); i += kShards) {
    const CompiledProgram program = CompileProgram("program.q", ReadFile(inputs[i]), WithFuzzLibrary());
    if (!program.Succeeded || !seen.insert(program.CodeFile).second) continue;
    const std::shared_ptr<const QCodeBlock> block = LoadProgram(program, "program.q");
    if (block == nullptr) continue;
    ++compiled;
    uint64_t length = 0;
    EXPECT_EQ(CheckProgram(*block, Limits(), kStopWork / 20, length), "") << inputs[i];
    if (length == 0) ++dropped;
  }
  RecordProperty("programs", compiled);
  RecordProperty("dropped_for_limits", dropped);
  EXPECT_GT(compiled, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzCorpusTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace quarn::differential
