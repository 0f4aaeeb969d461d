#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarn/diagnostic.h"

namespace quarn::runner {

// [diagnostic] as editors read it: "FILE:LINE: MESSAGE", with " near 'TOKEN'"
// for a syntax error (a byte outside the printable ASCII range written as
// \t or \xNN), "FILE: MESSAGE" when it names no line.
std::string FormatDiagnostic(const Diagnostic& diagnostic);

// The text of a source file with its lines found once, so that the hints of
// many diagnostics cost no more than one pass over the text.
class SourceLines {
 public:
  explicit SourceLines(std::string text);
  std::string_view Text() const { return text_; }
  // Line [number] (1-based) without its line end; "" outside the text.
  std::string_view Line(int number) const;

 private:
  std::string text_;
  std::vector<size_t> starts_;  // the offset of each line
};

// A one-line hint for the mistakes a C programmer makes in Quarn (!=, while,
// <=, // comments, a declaration after a statement, a call of a function
// defined further down, ++ and +=, % of variables, a tab or a byte outside
// ASCII in a string), or "" when none fits. [source] is the file the
// diagnostic names.
std::string HintFor(const Diagnostic& diagnostic, const SourceLines& source);

}  // namespace quarn::runner
