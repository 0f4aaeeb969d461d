#pragma once

#include <string_view>

#include "LexLib/lexlib.h"
#include "compiler/yystype.h"

namespace quarn {

// The scanner of the Quarn language: the lexical rules' automaton run by the
// LexLib engine. Returns the next token number (compiler/tokens.h), 0 at the
// end of all input.
int yylex();

// Value of the last number token.
extern YYSType yylval;

// Text of the last IDENTIFIER or STRING_TEXT token: the scanned text itself,
// which stays until the next token is scanned, so it is not copied first.
inline std::string_view LastTokenText() { return yytext; }

// Called by yylex after each token when set; the scanner's file may have
// changed then (compiler/source_files.h).
extern void (*AfterToken)();

}  // namespace quarn
