/*
 * Checks the text buffer LexText against std::string: assigning from a padded source, then
 * appending, cutting and clearing one object, whose contents must stay exact as it grows and
 * shrinks.
 */
#include <gtest/gtest.h>

#include <string>

#include "LexLib/lex_text.h"

namespace quarn {
namespace {

// A source with the padding assign_padded may read past the text.
std::string Padded(const std::string& text) { return text + std::string(LexText::kCopyWidth, '#'); }

TEST(LexText, SetsShortAndLongTextsExactly) {
  LexText text;
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string_view(text), "");
  // The same object is reused, so the final 3 follows 5000: a short text must fully replace a long
  // one.
  for (size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 1023u, 5000u, 3u}) {
    const std::string source(length, static_cast<char>('a' + length % 26));
    text.assign_padded(Padded(source).data(), length);
    EXPECT_EQ(text.str(), source) << length;
    EXPECT_EQ(text.back(), source.back());
  }
}

TEST(LexText, AppendsKeepsAndCuts) {
  LexText text;
  text.push_back('x');
  const std::string part(100, 'y');
  text.append(part.data(), part.size());
  EXPECT_EQ(text.str(), "x" + part);
  text.truncate(3);
  EXPECT_EQ(text.str(), "xyy");
  text.append("", 0);
  EXPECT_EQ(text.size(), 3u);
  text.clear();
  EXPECT_TRUE(text.empty());
  text.append("ab", 2);
  EXPECT_EQ(text[1], 'b');
}

}  // namespace
}  // namespace quarn
