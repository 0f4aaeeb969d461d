#include "compiler/scanner.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "LexLib/lexlib.h"
#include "compiler/keyword_table.h"
#include "compiler/tokens.h"

namespace quarn {

YYSType yylval;
std::string LastTokenText;

namespace {

// The decimal value of [digits] when it is at most 2147483647.
bool ToInt32(const std::string& digits, int32_t& value) {
  int64_t v = 0;
  for (char d : digits) {
    v = v * 10 + (d - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

// Reads [text] at extended precision and rounds it to the nearest float.
// A value beyond the float range has no nearest float: false.
bool ToFloat(const std::string& text, float& value) {
  long double wide = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  float narrow = static_cast<float>(wide);
  if (!std::isfinite(narrow)) return false;
  value = narrow;
  return true;
}

}  // namespace

// The rules' actions (compiler/lexer.rules); yytext holds the matched text.
namespace lexer_actions {

// [0-9]+
void IntNumber() {
  if (ToInt32(yytext, yylval.Int))
    yyreturn(INT_NUMBER);
  else
    yyreturn(BAD_NUMBER);
}

// [0-9]+\.[0-9]+
void FloatNumber() {
  if (ToFloat(yytext, yylval.Float))
    yyreturn(FLOAT_NUMBER);
  else
    yyreturn(BAD_NUMBER);
}

// [A-Za-z][A-Za-z0-9_]* and the operator texts > < >= =< == && ||
void Word() {
  int32_t keyword = FindKeyword(yytext);
  if (keyword != 0) {
    yyreturn(keyword);
  } else {
    LastTokenText = yytext;
    yyreturn(IDENTIFIER);
  }
}

// a blank; comment text
void Skip() {}

// /*
void OpenComment() { yystart(scInComment); }

// */
void CloseComment() { yystart(scNormal); }

// " in NORMAL
void OpenString() {
  yystart(scInString);
  yyreturnc('"');
}

// string units
void StringText() {
  LastTokenText = yytext;
  yyreturn(STRING_TEXT);
}

// " in INSTRING
void CloseString() {
  yystart(scNormal);
  yyreturnc('"');
}

// any other character but newline
void Character() { yyreturnc(yytext[0]); }

}  // namespace lexer_actions
}  // namespace quarn

#include "lexer_tables.inc"

namespace quarn {

int yylex() { return RunScanner(lexer_tables::kAutomaton); }

}  // namespace quarn
