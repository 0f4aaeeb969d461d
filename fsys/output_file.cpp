#include "fsys/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

namespace quarn {

namespace {

// The temporary file's name as the signal handlers see it. It changes only
// while the cleanup signals are blocked, together with the file itself.
char gTemporaryPath[PATH_MAX];
volatile sig_atomic_t gHasTemporary = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryAndStop(int signal) {
  if (gHasTemporary != 0) {
    ::unlink(gTemporaryPath);
    gHasTemporary = 0;
  }
  // SA_RESETHAND put the default action back; the signal stays blocked while
  // the handler runs and ends the process as soon as it returns.
  ::raise(signal);
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

// Holds the cleanup signals back for its lifetime.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    const sigset_t set = CleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

bool WriteAll(int file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file, bytes.data(), std::min(bytes.size(), size_t{1} << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The file at the end of the chain of symbolic links that starts at [path]
// (a name that may not exist yet), or false for a chain that does not end
// within the system's usual depth. A relative link counts from its own
// directory.
bool FollowLinks(std::string path, std::string& target) {
  constexpr int kMaxLinks = 40;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = std::move(path);
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) == sizeof link) return false;
    std::string next(link, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    path = std::move(next);
  }
  return false;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat info;
  if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  replace_ = true;
  failed_ = true;
  if (!FollowLinks(path_, target_)) return;
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target_ + ".tmp" + std::to_string(random() % 1000000);
    if (name.size() >= sizeof gTemporaryPath) return;
    // O_EXCL never opens a file that is there already, so the name the
    // handlers get is always one this run made.
    CleanupSignalsBlocked blocked;
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0) {
      std::memcpy(gTemporaryPath, name.c_str(), name.size() + 1);
      gHasTemporary = 1;
      temporary_ = file;
      temporaryPath_ = std::move(name);
      failed_ = false;
      return;
    }
    if (errno != EEXIST) return;
  }
}

OutputFile::~OutputFile() { RemoveTemporary(); }

bool OutputFile::Write(std::initializer_list<std::string_view> parts) {
  if (failed_) return false;
  if (!replace_) {
    const int file = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return false;
    bool ok = true;
    for (std::string_view part : parts) ok = ok && WriteAll(file, part);
    return ::close(file) == 0 && ok;
  }
  bool ok = true;
  for (std::string_view part : parts) ok = ok && WriteAll(temporary_, part);
  ok = ::close(temporary_) == 0 && ok;
  temporary_ = -1;
  if (ok) {
    CleanupSignalsBlocked blocked;
    ok = ::rename(temporaryPath_.c_str(), target_.c_str()) == 0;
    if (ok) {
      gHasTemporary = 0;
      temporaryPath_.clear();
    }
  }
  if (!ok) RemoveTemporary();
  return ok;
}

void OutputFile::RemoveTemporary() {
  if (temporary_ >= 0) {
    ::close(temporary_);
    temporary_ = -1;
  }
  if (temporaryPath_.empty()) return;
  CleanupSignalsBlocked blocked;
  ::unlink(temporaryPath_.c_str());
  gHasTemporary = 0;
  temporaryPath_.clear();
}

void InstallTemporaryFileCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndStop;
  action.sa_mask = CleanupSignalSet();
  action.sa_flags = SA_RESETHAND;
  for (int signal : kCleanupSignals) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace quarn
