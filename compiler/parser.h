#pragma once

namespace quarn {

// Parses the whole input pulled from yylex, running each production's action
// at its reduction. 0 when the input was accepted, 1 when the parse was
// abandoned (unrecoverable syntax error, yyabort, stack overflow).
int yyparse();

}  // namespace quarn
