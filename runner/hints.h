#pragma once

#include <string>
#include <string_view>

#include "quarn/diagnostic.h"

namespace quarn::runner {

// [diagnostic] as editors read it: "FILE:LINE: MESSAGE", with " near 'TOKEN'"
// for a syntax error (a byte outside the printable ASCII range written as
// \t or \xNN), "FILE: MESSAGE" when it names no line.
std::string FormatDiagnostic(const Diagnostic& diagnostic);

// A one-line hint for the mistakes a C programmer makes in Quarn (!=, while,
// <=, // comments, a declaration after a statement, a call of a function
// defined further down, ++ and +=, % of variables, a tab or a byte outside
// ASCII in a string), or "" when none fits. [source] is the text of the file
// the diagnostic names.
std::string HintFor(const Diagnostic& diagnostic, std::string_view source);

}  // namespace quarn::runner
