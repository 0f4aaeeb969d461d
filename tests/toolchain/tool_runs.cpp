/*
 * Runs the compiler and the assembler as shell commands, each in a scratch directory of its own,
 * and hands back what they printed and wrote. RunQuarnc gathers console and output files into one
 * ToolRun, while RunQasm returns the console alone. The remaining functions pick lines out of such
 * a console, list source programs and read files.
 */
#include "tool_runs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::testing {

namespace fs = std::filesystem;

ToolRun RunQuarnc(const std::string& name, const std::string& source,
                  const std::vector<std::pair<std::string, std::string>>& extraFiles) {
  TempDir work("quarn-toolchain");
  work.Write(name, source);
  for (const auto& [file, bytes] : extraFiles) work.Write(file, bytes);
  ToolRun run;
  // QASM_DIR goes first so that its qasm is found before one elsewhere on the path; "$PATH" stays
  // outside Quoted so that the shell expands it.
  run.Console = Capture("cd " + Quoted(work.Path().string()) + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " +
                        Quoted(QUARNC_PATH) + " " + Quoted(name));
  // Only the last extension goes: "a.b.q" gives "a.b".
  const std::string stem = fs::path(name).replace_extension().string();
  run.Assembly = work.Read(stem + ".asm");
  run.DebugLines = work.Read(stem + ".qdbg");
  // Tells a missing ".cod" from an empty one.
  run.Assembled = fs::exists(work.Path() / (stem + ".cod"));
  if (run.Assembled) run.CodeFile = work.Read(stem + ".cod");
  run.DebugMap = work.Read(stem + ".cdbg");
  return run;
}

std::string RunQasm(const std::string& name, const std::string& assembly) {
  TempDir work("quarn-toolchain");
  work.Write(name, assembly);
  return Capture("cd " + Quoted(work.Path().string()) + " && " + Quoted(std::string(QASM_DIR) + "/qasm") + " " +
                 Quoted(name));
}

std::vector<std::string> LinesStartingWith(const std::string& console, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

std::vector<std::string> RepositoryPrograms() {
  std::vector<std::string> programs;
  std::istringstream dirs(PROGRAM_DIRS);
  for (std::string dir; std::getline(dirs, dir, ':');)
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().extension() == ".q") programs.push_back(entry.path().string());
  // Directory iteration order is unspecified, so sorting keeps the list stable.
  std::sort(programs.begin(), programs.end());
  return programs;
}

std::string ReadFile(const std::string& path) {
  // A file that can't be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quarn::testing
