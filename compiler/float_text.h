#pragma once

#include <string>

namespace quarn {

// The operand text of "PUSHF": the exact value of [value] rounded to at most
// 15 significant digits, trailing zeros dropped, "." as the separator in
// every locale. Plain notation for decimal exponents 0.d x 10^e with
// -3 <= e <= 15, otherwise d.dddE<e-1> (2.5, 3, 0.100000001490116,
// 1.00000002004088E20, 9.99999974737875E-6). Zero is "0".
std::string FloatText(float value);

}  // namespace quarn
