#include "qmath.h"

#include <cmath>

namespace quarn {

float QMath::cos(float x) const {
  long double value = x;
  if (std::isfinite(value) && std::fabs(value) >= 0x1p63L) return 0.0f;
  return static_cast<float>(std::cos(value));
}

QNativeResult QMathCos(void* owner, const QArgWord* args, int32_t count) {
  const QMath& math = *static_cast<const QMath*>(owner);
  return QNativeResult::FromSingle(count >= 1 ? math.cos(args[0].Single) : 0.0f);
}

}  // namespace quarn
