#pragma once

#include <string>
#include <vector>

namespace quarn::testing {

// What quarnc (with qasm on its PATH) left after compiling one source file
// in a scratch directory: its console with carriage returns dropped, and the
// ".asm", ".qdbg", ".cod" and ".cdbg" files byte for byte (empty when not
// written).
struct ToolRun {
  std::string Console;
  std::string Assembly;
  std::string DebugLines;
  std::string CodeFile;
  std::string DebugMap;
  bool Assembled = false;
};

// Compiles [source] as [name] (".q" file name), with [extraFiles] (name,
// bytes) written beside it for require.
ToolRun RunQuarnc(const std::string& name, const std::string& source,
                  const std::vector<std::pair<std::string, std::string>>& extraFiles = {});

// Assembles [assembly] as [name] with qasm; its console.
std::string RunQasm(const std::string& name, const std::string& assembly);

// The lines of [console] that start with [prefix], in order.
std::vector<std::string> LinesStartingWith(const std::string& console, const std::string& prefix);

// Every ".q" file below the folders of PROGRAM_DIRS, sorted.
std::vector<std::string> RepositoryPrograms();

std::string ReadFile(const std::string& path);

}  // namespace quarn::testing
