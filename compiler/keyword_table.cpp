#include "compiler/keyword_table.h"

#include "compiler/tokens.h"

namespace quarn {

const std::array<Keyword, 28> KeywordTable = {{
    {"true", TRUE},       {"false", FALSE},   {"if", IF},          {"else", ELSE},      {"&&", AND_OP},
    {"||", OR_OP},        {">", GT_OP},       {"<", LT_OP},        {">=", GE_OP},       {"=<", LE_OP},
    {"==", EQ_OP},        {"break", BREAK},   {"continue", CONTINUE}, {"return", RETURN}, {"do", DO},
    {"sleep", SLEEP},     {"wait", WAIT},     {"signal", SIGNAL},  {"while", WHILE},    {"for", FOR},
    {"void", VOID},       {"bool", BOOL},     {"int", INT},        {"float", FLOAT},    {"string", STRING},
    {"external", EXTERNAL}, {"asm", ASM},     {"require", REQUIRE},
}};

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameUpper(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != Upper(word[i])) return false;
  return true;
}

}  // namespace

int32_t FindKeyword(std::string_view text) {
  for (const Keyword& k : KeywordTable)
    if (SameUpper(text, k.Word)) return k.Token;
  return 0;
}

}  // namespace quarn
