#include "YaccLib/yacclib.h"

#include "LexLib/lexlib.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

YYFlag yyflag = YYFlag::None;
int yyerrflag = 0;

// The diagnostic format and ErrorFlag belong to SemanticError; a syntax
// error is reported at the line the scanner is on.
void yyerror(const std::string& msg) { SemanticError(yylineno, msg); }

void yyerror(const std::string& msg, std::string_view near) { SyntaxError(yylineno, msg, near); }

void yyaccept() { yyflag = YYFlag::Accept; }

void yyabort() { yyflag = YYFlag::Abort; }

void yyerrok() { yyerrflag = 0; }

}  // namespace quarn
