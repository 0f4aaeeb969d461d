#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Request of an action to the parser engine, checked right after the
// reduction that made it.
enum class YYFlag { None, Accept, Abort };

// Run-time state shared by the engine and the actions of one parse.
extern YYFlag yyflag;
// Error-recovery state: 0 normal, 3 right after an error; each shift lowers it.
extern int yyerrflag;

// Writes the syntax diagnostic "error (line N, file F): msg" for the
// scanner's current line and file and sets ErrorFlag.
void yyerror(const std::string& msg);
// The same for a syntax error found at a token whose text is [near] (empty
// at the end of the input).
void yyerror(const std::string& msg, std::string_view near);

// Ends the parse after the current reduction with result 0 (accept) or 1
// (abort).
void yyaccept();
void yyabort();

// Leaves error recovery at once, so that the next error is reported again.
void yyerrok();

}  // namespace quarn
