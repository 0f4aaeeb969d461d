#pragma once

#include <cstdint>
#include <string>

namespace quarn {

struct Root;

// The parts of a semantic value that are copied as they are; the engine
// moves them between the scanner's value, its result and the stack in one
// piece.
struct YYScalars {
  Root* Node = nullptr;
  int32_t Int = 0;  // integer literal, or a type code
  float Float = 0.0f;
};

// The parser's semantic value. By use it holds one of: a tree node, a type
// code, an integer, a 32-bit float or a name text. The scanner fills Int or
// Float for number tokens (yylval).
struct YYSType : YYScalars {
  std::string Text;  // a name (its parts cut to 255 characters each) or a string literal
};

}  // namespace quarn
