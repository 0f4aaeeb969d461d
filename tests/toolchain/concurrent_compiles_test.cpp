// Assemblies and loads from several threads at once give what the same
// calls give one after the other. tests/tsan.sh runs these under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quarn/compiler.h"

namespace quarn::testing {
namespace {

constexpr int kThreads = 6;

TEST(ConcurrentCompiles, AssembleAndLoadOnManyThreads) {
  const std::string text = "$DATA 2\n$SYMBOL main L1\nL1:\nPUSHI 1\nPOPR R0\nRET\n";
  const CompiledProgram reference = AssembleProgram("t.asm", text);
  ASSERT_TRUE(reference.Succeeded);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const CompiledProgram program = AssembleProgram("t.asm", text);
        if (program.CodeFile != reference.CodeFile) ++mismatches;
        const auto block = LoadProgram(program, "t");
        if (block == nullptr || block->DataSize() != 2) ++mismatches;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quarn::testing
