#pragma once

#include <string>

namespace quarn {

// [value] rounded to [digits] significant digits (1 to 17), trailing zeros
// dropped, "." as the separator. With the value written as 0.d1d2... x 10^e:
// scientific "d1.d2...E<e-1>" when e > 15 or e < -3, otherwise plain
// ("0.00123", "123.45", "1000"). Zero is "0"; infinities and NaN are "inf",
// "-inf" and "nan". FormatSingle and FormatDouble are this with 7 and 15.
std::string FormatReal(double value, int digits);

// [value] in fixed-point notation with exactly four digits after the ".",
// rounded to at most 7 significant digits: 0.0064, 1.0000, 12345.6800.
std::string FormatFixed4(double value);

}  // namespace quarn
