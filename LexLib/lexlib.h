#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// Scanner run-time state shown in diagnostics: the file being read and the
// number of the line most recently fetched from it.
extern std::string yyfilename;
extern int32_t yylineno;

// Pushes a source file on the input stack (at most 16 open files); prints
// "Could not open " + name when it cannot.
void OpenInput(const std::string& fileName);

// Selects the start condition for the following tokens.
void yystart(int32_t state);

}  // namespace quarn
