#pragma once

#include <string>

namespace quarn::e2e {

// What one program did: the compiler's console without its banner and
// blank lines, and the run's console (empty when no code file was made).
struct ProgramRun {
  std::string Compile;
  std::string Run;
  bool Ran = false;
};

// Writes [source] (lines ended by "\n") with CR LF line ends to a fresh
// directory, compiles it there with qasm on PATH, and runs the code file
// with qvmrun as test.cod. Carriage returns are dropped from the output.
ProgramRun CompileAndRun(const std::string& source);

// Compiles [source] as CompileAndRun does and returns the ".asm" file
// byte for byte (CR LF line ends kept); the compiler's console goes to
// [console] when given.
std::string AssemblyOf(const std::string& source, std::string* console = nullptr);

// The same for a source file that already exists.
ProgramRun CompileAndRunFile(const std::string& path);

// [run] with the entry offset of the trace line replaced by "*":
// "QUARN DEBUG: executing 0 at * stack 0".
std::string WithoutEntryOffset(const std::string& run);

}  // namespace quarn::e2e
