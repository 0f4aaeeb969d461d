#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quarn {

// The file a code file is written to, chosen so that no user's file is lost:
// - a regular file, or a name that does not exist yet, is replaced whole: the
//   bytes go to a new temporary file in the same directory, which is renamed
//   over the name only once they are all written;
// - a symbolic link is followed to the file it names (a missing one is made),
//   which is replaced the same way; the link itself stays;
// - anything else (a device, a FIFO) is opened and written through, never
//   replaced; what cannot be written (a directory, a socket) fails.
// The temporary file is made when the output is opened, so a run stopped by a
// signal while it reads its input or writes the code finds it known; the
// handlers of InstallTemporaryFileCleanup remove it then.
class OutputFile {
 public:
  // Opens the output [path]: makes the temporary file for a replacement;
  // a device or FIFO is opened only by Write, so that nothing waits for a
  // reader before the code is ready.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes a temporary file that was not renamed.
  ~OutputFile();

  // Writes the consecutive [parts] and, for a replacement, renames the
  // temporary file over its target. False on any failure; the output is then
  // left as it was, except for a device or FIFO that took part of the bytes.
  bool Write(std::initializer_list<std::string_view> parts);

 private:
  void RemoveTemporary();

  std::string path_;
  bool replace_ = false;        // by the temporary file; else written through
  std::string target_;          // the file the temporary replaces
  std::string temporaryPath_;
  int temporary_ = -1;          // the temporary file, open for writing
  bool failed_ = false;         // the output could not be opened
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP (those not ignored when
// the program started) that remove the temporary file of the OutputFile in
// use and then end the process by the same signal.
void InstallTemporaryFileCleanup();

}  // namespace quarn
