#include "program_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace quarn::e2e {

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs [command] with the shell; returns its standard output and error.
std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<could not run: " + command + ">";
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  std::string clean;
  for (char c : output)
    if (c != '\r') clean += c;
  return clean;
}

std::string WithoutBanner(const std::string& console) {
  std::istringstream lines(console);
  std::string line;
  std::string kept;
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("Quarn compiler", 0) != 0) kept += line + "\n";
  return kept;
}

// A fresh directory below the test's temporary directory, removed with it.
class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = ::testing::TempDir() + "quarn_e2e_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Compiles program.q in [work]; with [run], runs the code file as test.cod.
ProgramRun CompileAndRunIn(const WorkDirectory& work, bool run = true) {
  ProgramRun result;
  const std::string dir = Quoted(work.Path().string());
  result.Compile = WithoutBanner(
      Capture("cd " + dir + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " + Quoted(QUARNC_PATH) + " program.q"));
  std::error_code error;
  if (!run || !fs::exists(work.Path() / "program.cod")) return result;
  fs::copy_file(work.Path() / "program.cod", work.Path() / "test.cod", error);
  result.Run = Capture("cd " + dir + " && " + Quoted(QVMRUN_PATH));
  result.Ran = true;
  return result;
}

void WriteSource(const WorkDirectory& work, const std::string& source) {
  std::ofstream file(work.Path() / "program.q", std::ios::binary);
  for (char c : source) {
    if (c == '\n') file << '\r';
    file << c;
  }
}

}  // namespace

ProgramRun CompileAndRun(const std::string& source) {
  WorkDirectory work;
  WriteSource(work, source);
  return CompileAndRunIn(work);
}

std::string AssemblyOf(const std::string& source, std::string* console) {
  WorkDirectory work;
  WriteSource(work, source);
  ProgramRun run = CompileAndRunIn(work, false);
  if (console != nullptr) *console = run.Compile;
  std::ifstream file(work.Path() / "program.asm", std::ios::binary);
  if (!file) return "<no assembly file>";
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

ProgramRun CompileAndRunFile(const std::string& path) {
  WorkDirectory work;
  std::error_code error;
  fs::copy_file(path, work.Path() / "program.q", error);
  return CompileAndRunIn(work);
}

std::string WithoutEntryOffset(const std::string& run) {
  static const std::regex trace("^QUARN DEBUG: executing 0 at [0-9]+ stack ");
  return std::regex_replace(run, trace, "QUARN DEBUG: executing 0 at * stack ");
}

}  // namespace quarn::e2e
