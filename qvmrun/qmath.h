#pragma once

#include "quarn/externals.h"

namespace quarn {

// The host's maths object, offered to scripts as the external method "cos".
class QMath {
 public:
  // Cosine of [x] in radians, computed in extended precision and rounded to
  // single precision. A finite x of magnitude 2^63 or more gives 0.
  float cos(float x) const;
};

// The native routine registered for "cos": [owner] is the QMath object and
// the one argument word is a Single.
QNativeResult QMathCos(void* owner, const QArgWord* args, int32_t count);

}  // namespace quarn
