// A stand-in for the grammar, so the driver can be tested on its own: it pulls
// every token and reports one error for each character token '@'.
#include "LexLib/lexlib.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

int yyparse() {
  for (int token; (token = yylex()) != 0;)
    if (token == '@') SemanticError(yylineno, "syntax error");
  return 0;
}

}  // namespace quarn
