#pragma once

#include <filesystem>
#include <string>

#include "compiler/ast.h"

namespace quarn::parser_test {

// A fresh directory for source files, removed with its contents at the end.
class SourceDir {
 public:
  SourceDir();
  ~SourceDir();
  SourceDir(const SourceDir&) = delete;
  SourceDir& operator=(const SourceDir&) = delete;

  // Writes [text] to [name] with every "\n" turned into CR LF; returns the path.
  std::string Write(const std::string& name, const std::string& text) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ParseOutcome {
  int Result = -1;         // yyparse's result
  std::string Output;      // everything printed to standard output
  bool Compiled = false;   // the reduction of the whole input happened
  Expr* Program = nullptr; // the tree it handed on
};

// Parses [path] as the driver does (a fresh compilation and scanner), with
// the program's tree captured instead of generated. The compilation stays
// the current one until the next parse, with the tree and the symbols.
ParseOutcome ParseFile(const std::string& path);

// Writes [source] to a file and parses it.
ParseOutcome ParseSource(const std::string& source);

// The tree in prefix form: (op children...), "_" for an absent node, names
// and literals as themselves. With [lines], every node carries "@line".
std::string Dump(const Root* node, bool lines = false);

// The body of the last function definition of [program], or nullptr.
Expr* LastFunctionBody(Expr* program);

}  // namespace quarn::parser_test
