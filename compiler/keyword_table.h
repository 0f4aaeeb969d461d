#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct Keyword {
  std::string_view Word;
  int32_t Token;
};

// The words and operator texts that rule 3 of the scanner finds, in search order.
extern const std::array<Keyword, 28> KeywordTable;

// The token of [text] when it equals a table word with ASCII letters compared
// in upper case (If, IF and if are all IF); 0 when it is no keyword.
int32_t FindKeyword(std::string_view text);

}  // namespace quarn
