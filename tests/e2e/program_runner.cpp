/*
 * Carries a program from source to console text inside a temporary directory that lives as long as
 * one call. The public functions put the source there as program.q, and a shared helper then
 * compiles it and, if wanted, runs the result. All output is copied into strings before the
 * directory goes away.
 */
#include "program_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn::e2e {

namespace {

namespace fs = std::filesystem;
using testing::Capture;
using testing::Quoted;

std::string WithoutBanner(const std::string& console) {
  std::istringstream lines(console);
  std::string line;
  std::string kept;
  // rfind with position 0 matches only at the start of a line, so a message that mentions the
  // banner's words later on is kept.
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("Quarn compiler", 0) != 0) kept += line + "\n";
  return kept;
}

// Compiles program.q in [work]; with [run], runs the code file as test.cod.
ProgramRun CompileAndRunIn(const testing::TempDir& work, bool run = true) {
  ProgramRun result;
  const std::string dir = Quoted(work.Path().string());
  // QASM_DIR comes first on PATH, so its qasm is found before any installed one. The setting lasts
  // for this command only.
  result.Compile = WithoutBanner(
      Capture("cd " + dir + " && PATH=" + Quoted(QASM_DIR) + ":\"$PATH\" " + Quoted(QUARNC_PATH) + " program.q"));
  std::error_code error;
  // Leaves Ran false and Run empty, which is how callers recognise a failed compile.
  if (!run || !fs::exists(work.Path() / "program.cod")) return result;
  fs::copy_file(work.Path() / "program.cod", work.Path() / "test.cod", error);
  result.Run = Capture("cd " + dir + " && " + Quoted(QVMRUN_PATH));
  result.Ran = true;
  return result;
}

void WriteSource(const testing::TempDir& work, const std::string& source) {
  std::ofstream file(work.Path() / "program.q", std::ios::binary);
  for (char c : source) {
    // Adds a CR before each "\n" without looking back, so "a\r\n" would become "a\r\r\n"; sources
    // must use a bare "\n".
    if (c == '\n') file << '\r';
    file << c;
  }
}

}  // namespace

ProgramRun CompileAndRun(const std::string& source) {
  testing::TempDir work("quarn-e2e");
  WriteSource(work, source);
  return CompileAndRunIn(work);
}

std::string AssemblyOf(const std::string& source, std::string* console) {
  testing::TempDir work("quarn-e2e");
  WriteSource(work, source);
  ProgramRun run = CompileAndRunIn(work, false);
  if (console != nullptr) *console = run.Compile;
  std::ifstream file(work.Path() / "program.asm", std::ios::binary);
  if (!file) return "<no assembly file>";
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

ProgramRun CompileAndRunFile(const std::string& path) {
  testing::TempDir work("quarn-e2e");
  std::error_code error;
  // A plain copy, unlike WriteSource, so the file's own line ends reach the compiler.
  fs::copy_file(path, work.Path() / "program.q", error);
  return CompileAndRunIn(work);
}

std::string WithoutEntryOffset(const std::string& run) {
  static const std::regex trace("^QUARN DEBUG: executing 0 at [0-9]+ stack ");
  return std::regex_replace(run, trace, "QUARN DEBUG: executing 0 at * stack ");
}

}  // namespace quarn::e2e
