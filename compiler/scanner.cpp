#include "compiler/scanner.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "LexLib/derived_engine.h"
#include "LexLib/lexlib.h"
#include "compiler/keyword_table.h"
#include "compiler/tokens.h"
#include "quarn/ascii_case.h"

namespace quarn {

YYSType yylval;

namespace {

// The decimal value of [digits] when it is at most 2147483647.
bool ToInt32(std::string_view digits, int32_t& value) {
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
bool ToFloat(std::string_view text, float& value) {
  long double wide = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  float narrow = static_cast<float>(wide);
  if (!std::isfinite(narrow)) return false;
  value = narrow;
  return true;
}

// FindKeyword's search, indexed by the text's length and the low five bits
// of its first character (the same for a letter in either case): each cell
// holds the table positions of the words that could match, as bits, so most
// names need no comparison at all; a shared cell only adds candidates, which
// the comparison sorts out. The lowest position wins, as in the table search.
// A word of at most eight characters is compared in one piece: the text's
// bytes with the case bit set where the word has a letter equal the word in
// lower case exactly when the two differ at most in the case of letters.
class KeywordIndex {
 public:
  KeywordIndex() {
    for (size_t n = 0; n <= kWide; ++n) {
      unsigned char bytes[kWide] = {};
      std::memset(bytes, 0xff, n);
      std::memcpy(&lengthMask_[n], bytes, kWide);
    }
    for (size_t i = 0; i < KeywordTable.size(); ++i) {
      std::string_view word = KeywordTable[i].Word;
      if (word.empty() || word.size() > kLongest)
        whole_search_ = true;
      else
        Cell(word.size(), word[0]) |= uint32_t{1} << i;
      if (word.size() <= kWide) {
        unsigned char lower[kWide] = {}, caseBits[kWide] = {};
        for (size_t j = 0; j < word.size(); ++j) {
          const char c = word[j];
          const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
          lower[j] = static_cast<unsigned char>(letter ? c | 0x20 : c);
          caseBits[j] = letter ? 0x20 : 0;
        }
        std::memcpy(&lower_[i], lower, kWide);
        std::memcpy(&caseBits_[i], caseBits, kWide);
      }
    }
  }

  // [text] has LexText::kCopyWidth readable bytes past its end.
  int32_t Find(const LexText& text) const {
    if (whole_search_) return FindKeyword(text);
    const size_t size = text.size();
    if (size == 0 || size > kLongest) return 0;
    uint32_t bits = cells_[size][CellColumn(text[0])];
    if (size <= kWide) {
      static_assert(LexText::kCopyWidth >= kWide, "the text can be read in one piece");
      uint64_t wide;
      std::memcpy(&wide, text.data(), kWide);
      wide &= lengthMask_[size];
      for (; bits != 0; bits &= bits - 1) {
        const size_t i = static_cast<size_t>(std::countr_zero(bits));
        if ((wide | caseBits_[i]) == lower_[i]) return KeywordTable[i].Token;
      }
      return 0;
    }
    for (; bits != 0; bits &= bits - 1) {
      const Keyword& k = KeywordTable[static_cast<size_t>(std::countr_zero(bits))];
      if (SameIgnoringAsciiCase(text, k.Word)) return k.Token;
    }
    return 0;
  }

 private:
  static constexpr size_t kLongest = 15;
  static constexpr size_t kWide = 8;
  static_assert(KeywordTable.size() <= 32, "one bit per keyword");

  static size_t CellColumn(char first) { return static_cast<unsigned char>(first) & 31u; }
  uint32_t& Cell(size_t length, char first) { return cells_[length][CellColumn(first)]; }

  uint32_t cells_[kLongest + 1][32] = {};
  // Per word of at most kWide characters: its bytes with letters in lower
  // case, and the case bit of each letter.
  uint64_t lower_[32] = {};
  uint64_t caseBits_[32] = {};
  uint64_t lengthMask_[kWide + 1] = {};  // the first n bytes
  bool whole_search_ = false;  // a word the cells cannot hold: search the table
};

// Built before main from KeywordTable, which is constant-initialised, so a
// look-up needs no first-use check.
const KeywordIndex kKeywordIndex;

int32_t LookUpKeyword(const LexText& text) { return kKeywordIndex.Find(text); }

}  // namespace

// The rules' actions (compiler/lexer.rules), which the generated tables
// declare and call; yytext holds the matched text. The frequent ones are
// compiled into the engine's dispatch rather than called.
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
  const int32_t keyword = LookUpKeyword(yytext);
  yyreturn(keyword != 0 ? keyword : IDENTIFIER);
}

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
void StringText() { yyreturn(STRING_TEXT); }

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

void (*AfterToken)() = nullptr;

namespace {

int ScanToken() { return lexlib::RunDirectCoded(lexer_tables::DerivedTables{}); }

[[gnu::noinline]] int ScanTokenAndFollow() {
  const int token = ScanToken();
  AfterToken();
  return token;
}

}  // namespace

// Without a hook the scan is the whole call.
int yylex() { return AfterToken == nullptr ? ScanToken() : ScanTokenAndFollow(); }

}  // namespace quarn
