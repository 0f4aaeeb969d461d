#include "qasm/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "fsys/output_file.h"

namespace quarn {

void PrepareProcess() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed stream's own. Read-only, so a
    // write to it fails as a write to a closed stream does.
    const int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != stream) ::close(placeholder);
  }
  ::signal(SIGPIPE, SIG_IGN);
  InstallTemporaryFileCleanup();
}

}  // namespace quarn
