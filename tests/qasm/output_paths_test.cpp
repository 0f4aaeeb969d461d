// Where qasm -o writes: a FIFO or a device is written through and stays what
// it is, a symbolic link is followed to the file it names and stays a link,
// and a run ended by a signal leaves no temporary file behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "program_fixture.h"

extern char** environ;

namespace quarn::testing {
namespace {

// A program whose code file is far larger than a pipe holds, so that the
// reader of a FIFO must take it while qasm writes.
std::string BigProgram() {
  std::string text = "$DATA 1\r\n$SYMBOL main L1\r\nL1:\r\n";
  for (int i = 0; i < 40000; ++i) text += "PUSHI " + std::to_string(i) + "\r\nPOPR R0\r\n";
  return text + "RET\r\n";
}

// Reads a FIFO from before qasm opens it until qasm has closed it. The FIFO
// is open without blocking, so a FIFO that no writer ever opens (one that
// qasm replaced) gives no bytes rather than a test that never ends.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) : fifo_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    if (fifo_ >= 0) thread_ = std::thread([this] { ReadUntilClosed(); });
  }
  ~FifoReader() { Finish(); }

  // To be called once the writer has ended: the bytes it wrote.
  std::string Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fifo_ >= 0) ::close(fifo_);
    fifo_ = -1;
    return bytes_;
  }

 private:
  void ReadUntilClosed() {
    char buffer[1 << 16];
    for (;;) {
      // Looked at before the wait: whatever the ended writer wrote is waiting by then.
      const bool writerEnded = done_;
      pollfd ready{fifo_, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) {
        if (writerEnded) return;
        continue;
      }
      const ssize_t got = ::read(fifo_, buffer, sizeof buffer);
      if (got > 0) {
        bytes_.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 && (writerEnded || !bytes_.empty())) {
        return;
      } else if (got == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  int fifo_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  std::thread thread_;
};

class QasmOutputPaths : public QasmProgram {
 protected:
  // Names with the temporary files' mark in the test's directory and in [sub].
  std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    for (const fs::path& dir : {dir_, dir_ / "sub"}) {
      if (!fs::is_directory(dir)) continue;
      for (const std::string& name : Entries(dir))
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
  }
};

TEST_F(QasmOutputPaths, FifoIsWrittenThroughAndStaysAFifo) {
  const std::string program = BigProgram();
  WriteFile(dir_ / "prog.asm", program);
  ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
  FifoReader reader(dir_ / "out.fifo");
  RunResult result = Run("prog.asm -o out.fifo");
  const std::string bytes = reader.Finish();
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Output, "");
  EXPECT_TRUE(bytes == ImageOf(program)) << bytes.size() << " bytes read";
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "out.fifo")));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// A character device: a null device node of the test's own, when the system
// lets the test make one, and /dev/null through a link, which a replacement
// would turn into a plain file.
TEST_F(QasmOutputPaths, DeviceIsWrittenThroughAndStaysADevice) {
  WriteFile(dir_ / "prog.asm", kProgram);
  fs::create_symlink("/dev/null", dir_ / "null.link");
  std::vector<std::string> outputs = {"null.link"};
  if (::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) outputs.push_back("null");
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    RunResult result = Run("prog.asm -o " + output);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Output, "");
    EXPECT_TRUE(fs::is_character_file(fs::status(dir_ / output)));
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "null.link")));
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

struct LinkCase {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Links;  // link, the target it holds
  std::string Output;                                      // the -o argument
  std::string Written;  // the file that gets the code; empty when refused
};

// The target of each link is kept as written; an absolute one is made
// from "@/", which stands for the test's directory.
TEST_F(QasmOutputPaths, SymlinkIsFollowedAndStaysALink) {
  const LinkCase cases[] = {
      {"to a file", {{"out.cod", "real.cod"}}, "out.cod", "real.cod"},
      {"to a new file in another directory", {{"out.cod", "sub/real.cod"}}, "out.cod", "sub/real.cod"},
      {"from another directory", {{"sub/out.cod", "../real.cod"}}, "sub/out.cod", "real.cod"},
      {"through a chain", {{"out.cod", "mid.cod"}, {"mid.cod", "@/sub/real.cod"}}, "out.cod", "sub/real.cod"},
      {"dangling", {{"out.cod", "missing.cod"}}, "out.cod", "missing.cod"},
      {"in a loop", {{"out.cod", "out.cod"}}, "out.cod", ""},
      {"to a directory", {{"out.cod", "sub"}}, "out.cod", ""},
  };
  WriteFile(dir_ / "prog.asm", kProgram);
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::create_directories(dir_ / "sub");
    WriteFile(dir_ / "real.cod", "old");
    for (const auto& [link, target] : c.Links) {
      const std::string text = target.rfind("@/", 0) == 0 ? (dir_ / target.substr(2)).string() : target;
      fs::create_symlink(text, dir_ / link);
    }
    RunResult result = Run("prog.asm -o " + c.Output);
    if (c.Written.empty()) {
      EXPECT_EQ(result.Status, 1);
      EXPECT_EQ(result.Output, "qasm: " + c.Output + ": cannot write file\n");
    } else {
      EXPECT_EQ(result.Status, 0);
      EXPECT_EQ(result.Output, "");
      EXPECT_EQ(ReadFile(dir_ / c.Written), ImageOf(kProgram));
    }
    for (const auto& [link, target] : c.Links) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / link))) << link;
      if (target.rfind("@/", 0) != 0) {
        EXPECT_EQ(fs::read_symlink(dir_ / link).string(), target) << link;
      }
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    for (const auto& [link, target] : c.Links) fs::remove(dir_ / link);
    fs::remove_all(dir_ / "sub");
    fs::remove(dir_ / "missing.cod");
  }
}

// qasm started on a FIFO it reads from; its signals are at their defaults
// whatever the test's are. Killed on leaving if it has not been waited for.
class QasmOnFifo {
 public:
  QasmOnFifo(const fs::path& input, const fs::path& output) {
    const std::string inputText = input.string(), outputText = output.string();
    std::vector<char*> argv = {const_cast<char*>(QASM_PATH), const_cast<char*>("-o"),
                               const_cast<char*>(outputText.c_str()), const_cast<char*>(inputText.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid_, QASM_PATH, nullptr, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~QasmOnFifo() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Running() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The wait status.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// The run is stopped while it still reads its input, with the temporary
// file for the output already there.
TEST_F(QasmOutputPaths, SignalLeavesNoTemporaryFile) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_EQ(::mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
    QasmOnFifo qasm(dir_ / "in.fifo", dir_ / "out.cod");
    // Opening without a reader fails, so the loop waits for qasm to open its input.
    int fifo = -1;
    while ((fifo = ::open((dir_ / "in.fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && qasm.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(fifo, 0) << "qasm ended before it opened its input";
    const std::string_view start = "$DATA 0\r\nNOP\r\n";
    ASSERT_EQ(::write(fifo, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // A bound only against a qasm that never makes the file.
    for (int turn = 0; turn < 5000 && Temporaries().empty() && qasm.Running(); ++turn)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(Temporaries().size(), 1u) << "no temporary file while the input is read";
    qasm.Signal(signal);
    const int status = qasm.Wait();
    ::close(fifo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.fifo"});
    fs::remove(dir_ / "in.fifo");
  }
}

}  // namespace
}  // namespace quarn::testing
