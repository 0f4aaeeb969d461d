#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::testing {

// What one run of quarn did.
struct QuarnRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs quarn with [arguments] (already quoted for the shell) in [dir], with
// standard input from /dev/null.
inline QuarnRun RunQuarnIn(const TempDir& dir, const std::string& arguments) {
  const std::string out = (dir.Path() / "stdout.txt").string();
  const std::string err = (dir.Path() / "stderr.txt").string();
  const std::string command = "cd " + Quoted(dir.Path().string()) + " && " + Quoted(QUARN_PATH) + " " + arguments +
                              " </dev/null >" + Quoted(out) + " 2>" + Quoted(err);
  const int raw = std::system(command.c_str());
  QuarnRun run;
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.Out = dir.Read("stdout.txt");
  run.Err = dir.Read("stderr.txt");
  return run;
}

// Compiles [name] in [dir] with quarnc and qasm into its code file; returns
// quarnc's status.
inline int CompileToCodeFile(const TempDir& dir, const std::string& name) {
  const std::string command = "cd " + Quoted(dir.Path().string()) + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " +
                              Quoted(QUARNC_PATH) + " " + Quoted(name) + " >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace quarn::testing
