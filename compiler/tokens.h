#pragma once

#include <cstdint>

namespace quarn {

// Token numbers delivered by yylex. Single characters are their own code
// (1 to 255); 0 is the end of all input. The type keywords double as the
// compiler's type codes.
enum Token : int32_t {
  END_OF_INPUT = 0,
  ERROR_TOKEN = 256,
  IDENTIFIER = 257,
  STRING_TEXT = 258,
  INT_NUMBER = 259,
  FLOAT_NUMBER = 260,
  BAD_NUMBER = 262,
  IF = 263,
  ELSE = 264,
  ASM = 265,
  TRUE = 266,
  FALSE = 267,
  AND_OP = 268,
  OR_OP = 269,
  GT_OP = 270,
  LT_OP = 271,
  GE_OP = 272,
  LE_OP = 273,
  EQ_OP = 274,
  RETURN = 275,
  BREAK = 276,
  CONTINUE = 277,
  DO = 278,
  SLEEP = 279,
  WAIT = 280,
  SIGNAL = 281,
  WHILE = 282,
  FOR = 283,
  REQUIRE = 284,
  VOID = 285,
  BOOL = 286,
  INT = 287,
  FLOAT = 288,
  STRING = 289,
  EXTERNAL = 290,
};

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

// Start conditions of the scanner.
enum StartCondition : int32_t {
  scInitial = 0,
  scNormal = 2,
  scInString = 4,
  scInComment = 6,
};

}  // namespace quarn
