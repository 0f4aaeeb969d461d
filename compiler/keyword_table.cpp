/*
 * Finds the token of a keyword or operator text by a linear search of one fixed table, where the
 * first match wins.
 */
#include "compiler/keyword_table.h"

#include "compiler/tokens.h"
#include "quarn/ascii_case.h"

namespace quarn {

// The size is part of the type here and in the header, so adding a word changes both.
// Less-or-equal is spelled "=<"; "<=" has no entry and gives 0.
const std::array<Keyword, 28> KeywordTable = {{
    {"true", TRUE},       {"false", FALSE},   {"if", IF},          {"else", ELSE},      {"&&", AND_OP},
    {"||", OR_OP},        {">", GT_OP},       {"<", LT_OP},        {">=", GE_OP},       {"=<", LE_OP},
    {"==", EQ_OP},        {"break", BREAK},   {"continue", CONTINUE}, {"return", RETURN}, {"do", DO},
    {"sleep", SLEEP},     {"wait", WAIT},     {"signal", SIGNAL},  {"while", WHILE},    {"for", FOR},
    {"void", VOID},       {"bool", BOOL},     {"int", INT},        {"float", FLOAT},    {"string", STRING},
    {"external", EXTERNAL}, {"asm", ASM},     {"require", REQUIRE},
}};

int32_t FindKeyword(std::string_view text) {
  for (const Keyword& k : KeywordTable)
    if (SameIgnoringAsciiCase(text, k.Word)) return k.Token;
  return 0;
}

}  // namespace quarn
