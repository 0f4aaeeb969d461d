#pragma once

#include <cstdint>

// Generated: the token numbers from grammar.y (lalrgen) and the start
// conditions from lexer.rules (lexgen).
#include "lexer_conditions.h"
#include "parser_tokens.h"

namespace quarn {

// Type codes of tree nodes and symbols: the type keywords' token numbers.
enum TypeCode : int32_t {
  tcNone = 0,
  tcVoid = VOID,
  tcBool = BOOL,
  tcInt = INT,
  tcFloat = FLOAT,
  tcString = STRING,
  tcExternal = EXTERNAL,
};

// The type codes are fixed numbers, whatever the grammar gives the other
// tokens: a grammar that renumbers a type keyword does not build.
static_assert(tcVoid == 285 && tcBool == 286 && tcInt == 287 && tcFloat == 288 && tcString == 289 &&
                  tcExternal == 290,
              "the type keywords keep their token numbers");

}  // namespace quarn
