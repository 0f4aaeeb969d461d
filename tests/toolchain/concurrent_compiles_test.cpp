// Compiles and assemblies from several threads at once give what the same
// calls give one after the other. tests/tsan.sh runs these under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quarn/compiler.h"
#include "tool_runs.h"

namespace quarn::testing {
namespace {

// Compiles each repository program once on a single thread for reference, then lets several
// threads compile them all again and compares the results after joining. Outcome keeps the part of
// a CompiledProgram that is compared: success, code bytes and messages. A second test repeats
// assembling and loading one small text, with the threads sharing just a counter of mismatches.
struct Outcome {
  bool Succeeded = false;
  std::vector<uint8_t> CodeFile;
  std::vector<std::string> Messages;

  bool operator==(const Outcome&) const = default;
};

// GoogleTest calls this when a comparison fails; it prints the size of the code file in place of
// its bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.Succeeded ? "succeeded, " : "failed, ") << outcome.CodeFile.size() << " code file bytes";
  for (const std::string& message : outcome.Messages) *out << "; " << message;
}

Outcome OutcomeOf(const CompiledProgram& program) {
  Outcome outcome{program.Succeeded, program.CodeFile, {}};
  for (const Diagnostic& problem : program.Diagnostics)
    outcome.Messages.push_back(problem.File + ":" + std::to_string(problem.Line) + ": " + problem.Message);
  return outcome;
}

std::vector<std::string> Sources() {
  std::vector<std::string> sources;
  for (const std::string& path : RepositoryPrograms()) sources.push_back(ReadFile(path));
  return sources;
}

constexpr int kThreads = 6;

TEST(ConcurrentCompiles, GiveTheResultsOfCompilesOneAfterTheOther) {
  const std::vector<std::string> sources = Sources();
  ASSERT_FALSE(sources.empty());
  std::vector<Outcome> expected;
  for (const std::string& source : sources) expected.push_back(OutcomeOf(CompileProgram("program.q", source)));

  // All slots exist before a thread starts. Each thread writes only to its own row, so nothing is
  // resized or shared and no lock is needed.
  std::vector<std::vector<Outcome>> seen(kThreads, std::vector<Outcome>(sources.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < sources.size(); ++k) {
        // Each thread starts elsewhere, odd ones going backwards.
        const size_t step = t % 2 == 0 ? k : sources.size() - 1 - k;
        // With 8 programs, thread 1 visits 4, 3, 2, 1, 0, 7, 6, 5. The shift modulo the size still
        // reaches each program once.
        const size_t i = (step + static_cast<size_t>(t) * 5) % sources.size();
        seen[t][i] = OutcomeOf(CompileProgram("program.q", sources[i]));
      }
    });
  // Joining comes before reading seen, so the writes are complete and visible to the checks.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(seen[t][i], expected[i]) << "thread " << t << ", program " << i;
}

TEST(ConcurrentCompiles, AssembleAndLoadOnManyThreads) {
  const std::string text = "$DATA 2\n$SYMBOL main L1\nL1:\nPUSHI 1\nPOPR R0\nRET\n";
  const CompiledProgram reference = AssembleProgram("t.asm", text);
  ASSERT_TRUE(reference.Succeeded);
  std::vector<std::thread> threads;
  // Threads only count here, and the one check follows the joins; the counter is atomic because
  // they all may raise it.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const CompiledProgram program = AssembleProgram("t.asm", text);
        if (program.CodeFile != reference.CodeFile) ++mismatches;
        const auto block = LoadProgram(program, "t");
        // The null test comes first, so DataSize is asked only of a real block; 2 is the number on
        // the text's $DATA line.
        if (block == nullptr || block->DataSize() != 2) ++mismatches;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quarn::testing
