// Many contexts on many threads: loading, registering, setting hooks and the
// input text, and running, all at once. Run under ThreadSanitizer by
// tests/tsan.sh; in a plain build they catch the crashes and lost updates.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "code_builder.h"
#include "quarn/vm.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;
using O = Opcode;

constexpr int kThreads = 8;

// What one context's hooks saw; reached through CurrentContext()->UserData().
struct Tally {
  int Traps = 0;
  int Sums = 0;       // traps of the routine's result, 3
  int Inputs = 0;     // traps of a whole input text
  int Strangers = 0;  // traps of anything else
  int WrongContext = 0;
};

Tally& TallyOfCurrent() { return *static_cast<Tally*>(CurrentContext()->UserData()); }

void CountTrap(int32_t id, std::string_view text) {
  Tally& tally = TallyOfCurrent();
  if (CurrentContext()->ContextId() != id) ++tally.WrongContext;
  ++tally.Traps;
  if (text == "3")
    ++tally.Sums;
  else if (text == "" || text == "alpha" || text == "a much longer text than alpha")
    ++tally.Inputs;
  else
    ++tally.Strangers;
}
// A second hook with the same effect, so the slot can change under the runs.
void CountTrapToo(int32_t id, std::string_view text) { CountTrap(id, text); }
void CountTrace(const QContext& context) {
  if (CurrentContext() != &context) ++TallyOfCurrent().WrongContext;
}
void IgnoreFatal(int32_t, std::string_view) {}

QNativeResult Add(void*, const QArgWord* args, int32_t) { return QNativeResult::FromInteger(args[0].Integer + args[1].Integer); }

// The registry lives as long as the process: the first test to ask registers.
void RegisterAdd() { RegisterExternal("threads.add", nullptr, Add, {kKindInteger, {kKindInteger, kKindInteger}}); }

// GETC, TRAP; then add(1, 2), TRAP; then a short loop of 50 turns.
std::vector<uint8_t> ThreadProgram() {
  CodeBuilder b;
  b.Op(O::GETC).Op(O::TRAP);
  b.Op(O::PUSHI, 1).Op(O::PUSHI, 2).Op(O::CALLE, "threads.add").Op(O::TRAP);
  b.Op(O::PUSHI, 50).Op(O::POPR, 0);
  const int32_t loop = b.Here();
  b.Op(O::PUSHR, 0).Op(O::PUSHI, 1).Op(O::SUB).Op(O::POPR, 0);
  b.Op(O::PUSHR, 0).Op(O::PUSHI, 0).Op(O::GT).Op(O::JNZ, loop);
  b.Op(O::HALT);
  return CodeFile(b.Bytes, 1, {{"main", 0}});
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvm_threads_" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    SetFatalErrorHook(IgnoreFatal);
    SetTrapHook(CountTrap);
    SetTraceHook(CountTrace);
  }
  void TearDown() override {
    SetFatalErrorHook(DefaultFatalError);
    SetTrapHook(DefaultTrap);
    SetTraceHook(DefaultTrace);
    SetInputText("");
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  fs::path dir_;
};

// The threads all load one name and a name of their own, several times over;
// every load of a name gives the block cached first.
TEST_F(ThreadsTest, EightThreadsLoadTheSameAndTheirOwnFiles) {
  const std::vector<uint8_t> image = ThreadProgram();
  const std::string shared = Write("shared.cod", image);
  std::vector<std::string> own;
  for (int t = 0; t < kThreads; ++t) own.push_back(Write("own" + std::to_string(t) + ".cod", image));

  std::vector<const QCodeBlock*> shared_seen(kThreads * 20), own_first(kThreads);
  std::atomic<int> own_changed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      own_first[t] = LoadCodeBlock(own[t]);
      for (int i = 0; i < 20; ++i) {
        shared_seen[t * 20 + i] = LoadCodeBlock(shared);
        if (LoadCodeBlock(own[t]) != own_first[t]) ++own_changed;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  ASSERT_NE(shared_seen[0], nullptr);
  for (const QCodeBlock* block : shared_seen) EXPECT_EQ(block, shared_seen[0]);
  EXPECT_EQ(own_changed.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(own_first[t], nullptr);
    EXPECT_NE(own_first[t], shared_seen[0]);
    EXPECT_EQ(own_first[t]->FindSymbol("main")->Address, 0);
  }
}

// Contexts run one shared block on every thread while other threads register
// routines, change the trap hook and the input text, and reload the block.
TEST_F(ThreadsTest, ContextsRunWhileOthersRegisterSetHooksAndReload) {
  RegisterAdd();
  const std::string path = Write("run.cod", ThreadProgram());
  constexpr int kRuns = 40;

  std::atomic<bool> go{false};
  std::atomic<int> runners_left{kThreads};
  std::atomic<int> shared_registrations{0};
  std::vector<Tally> tallies(kThreads);
  std::vector<int> finished(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      QContext context;
      context.SetContextId(t + 1);
      context.SetUserData(&tallies[t]);
      while (!go.load()) std::this_thread::yield();
      if (RegisterExternal("threads.shared", nullptr, Add, {kKindInteger, {kKindInteger, kKindInteger}}))
        ++shared_registrations;
      for (int run = 0; run < kRuns; ++run) {
        // A share, since the other thread may unload the name at any moment.
        std::shared_ptr<const QCodeBlock> block = LoadSharedCodeBlock(path);
        context.AttachCodeBlock(block.get());
        if (!context.SelectEntry("main")) continue;
        quarn::Run(context);
        if (context.LastStop() == QStopReason::Finished) ++finished[t];
      }
      --runners_left;
    });
  }
  // The disturbers go on until every runner is done.
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; runners_left.load() > 0; ++i) {
      RegisterExternal("threads.extra" + std::to_string(i), nullptr, Add, {kKindInteger, {kKindInteger}});
      SetTrapHook(i % 2 ? CountTrap : CountTrapToo);
      SetInputText(i % 2 ? "alpha" : "a much longer text than alpha");
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    while (runners_left.load() > 0) {
      ReloadCodeBlock(path);
      UnloadCodeBlock(path);
      std::this_thread::yield();
    }
  });
  go = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(shared_registrations.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(finished[t], kRuns);
    EXPECT_EQ(tallies[t].Traps, 2 * kRuns);
    EXPECT_EQ(tallies[t].Sums, kRuns);
    EXPECT_EQ(tallies[t].Inputs, kRuns);
    EXPECT_EQ(tallies[t].Strangers, 0);
    EXPECT_EQ(tallies[t].WrongContext, 0);
  }
}

// One context handed from thread to thread, one after the other, keeps its
// values: its copy of the input text is its own.
TEST_F(ThreadsTest, AContextMovesBetweenThreads) {
  SetInputText("alpha");
  RegisterAdd();
  const std::string path = Write("moving.cod", ThreadProgram());
  QContext context;
  Tally tally;
  context.SetUserData(&tally);
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&] {
      context.AttachCodeBlock(LoadCodeBlock(path));
      ASSERT_TRUE(context.SelectEntry("main"));
      quarn::Run(context);
    }).join();
  }
  EXPECT_EQ(tally.Sums, kThreads);
  EXPECT_EQ(tally.Inputs, kThreads);
  EXPECT_EQ(tally.Strangers, 0);
}

}  // namespace
}  // namespace quarn::testing
