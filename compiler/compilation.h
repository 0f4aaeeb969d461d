#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/asm_writer.h"
#include "compiler/ast.h"
#include "compiler/in_memory.h"
#include "compiler/late_reports.h"
#include "compiler/source_files.h"
#include "compiler/symbols.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

// What the reduction of the whole input does with the program's tree:
// GenerateProgram while none is set (tests inspect the tree instead).
using ProgramHandler = void (*)(Expr* program);

// Everything one compilation builds and keeps: the tree's nodes, the
// symbols, the label counter, the ".asm" output, the source files' numbers,
// the error flag and the state of the tree-building actions. It is made per
// compilation and released as a whole; the tree is never walked for that
// beyond the arena's one pass over its blocks.
//
// The parser's actions get no context from the engine (their calls are
// generated from the grammar), so the passes reach the compilation under
// way through one pointer per thread, which CompilationScope sets for the
// length of a compilation. The scanner and the parser engine keep their
// state in the process (yylineno, yyfilename, the input stack, yyflag):
// one compilation runs at a time per process.
class Compilation {
 public:
  Compilation() = default;
  Compilation(const Compilation&) = delete;
  Compilation& operator=(const Compilation&) = delete;

  NodeArena Nodes;
  SymbolTable Symbols;
  // Label numbers are taken from 1 on, each once.
  int32_t LabelCounter = 1;
  AsmWriter Output;
  SourceFiles Files;
  DiagnosticState Diagnostics;

  // The tree-building actions: the function whose header was reduced last
  // (empty outside function definitions), the functions whose definitions
  // enclose it (only after the error of a function defined inside a
  // block), and the type keyword reduced last.
  std::string CurrentFunction;
  std::vector<std::string> EnclosingFunctions;
  int32_t CurrentType = 0;
  ProgramHandler OnProgram = nullptr;

  // The code of each function is written as soon as its definition is read
  // (GenerateUnit), and its nodes are given back, unless OnProgram is set.
  // UnitStart marks where the nodes of the function being read begin;
  // BodyHeld tells that the output holds units since the last program's
  // end; KeepUnits, that a unit had to wait for the whole program, and so
  // do the units after it.
  bool Streaming = false;
  NodeArena::Mark UnitStart;
  bool BodyHeld = false;
  bool KeepUnits = false;
  LateReports Reports;

  // Forgets what was generated since the last program's end and what
  // waited, when the program read so far is dropped or never ends.
  void DropUnits() {
    Reports.Clear();
    KeepUnits = false;
    if (BodyHeld) Output.Discard();
    BodyHeld = false;
  }
  // Answers require; nullptr reads required files from disk.
  const RequireReader* Reader = nullptr;
};

namespace compilation_detail {
extern constinit thread_local Compilation* current;
}  // namespace compilation_detail

// The compilation under way on this thread; there must be one.
inline Compilation& CurrentCompilation() { return *compilation_detail::current; }

// Makes [compilation] the one under way on this thread until the scope
// ends, and its diagnostics state the current one.
class CompilationScope {
 public:
  explicit CompilationScope(Compilation& compilation);
  ~CompilationScope();
  CompilationScope(const CompilationScope&) = delete;
  CompilationScope& operator=(const CompilationScope&) = delete;

 private:
  Compilation* previous_;
  DiagnosticState* previousDiagnostics_;
};

// A new node of class T in the compilation under way, with every field
// zero, empty or absent.
template <class T>
T* NewNode() {
  return NewNodeIn<T>(CurrentCompilation().Nodes);
}

// The ".asm" output of the compilation under way.
inline AsmWriter& AsmOut() { return CurrentCompilation().Output; }

// Where the checker's diagnostics wait while the parse goes on; nullptr
// when they are reported at once.
inline LateReports* LateReportsInUse() {
  LateReports& reports = CurrentCompilation().Reports;
  return reports.Active ? &reports : nullptr;
}

// Stamps [node] with the scanner's place: the line it is on (yylineno) and
// the file it reads.
inline void StampPlace(Root& node) {
  const ScannerFile& file = CurrentCompilation().Files.Scanner;
  node.Line = yylineno;
  node.File = file.File;
  if (file.File == kFileKeptBeside) KeepFileBeside(node, file.Number);
}

// Gives [to] the line and file of [from].
inline void CopyPlace(Root& to, const Root& from) {
  to.Line = from.Line;
  to.File = from.File;
  if (from.File == kFileKeptBeside) KeepFileBeside(to, FileNumberOf(from));
}

// The steps of one compilation that quarnc and CompileToAssembly share.

// Clears the scanner and opens [sourceName] as its first input, from
// [sourceText] when given (not copied: it must stay until the parse ends),
// else from disk. False, after "Could not open", when the source cannot be
// read or is empty.
bool OpenSource(const std::string& sourceName, const std::string_view* sourceText);

// Parses the opened input into the compilation under way; the reduction of
// the whole program checks, folds and generates it into [file] (or into
// [text], without a copy, when file is nullptr). A require is answered by [reader] when it is set,
// else from disk. The output is detached again when this returns or throws.
// After a clean compile [debugLines], when given, gets the debug-lines text
// of the output, and [debugRuns], when given, its positions without the
// text (nothing when they were lost).
void ParseAndGenerate(std::FILE* file, AsmText* text, const RequireReader* reader,
                      std::string* debugLines = nullptr, std::optional<DebugLines>* debugRuns = nullptr);

}  // namespace quarn
