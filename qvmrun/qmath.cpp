/*
 * Adapts the cosine method to the VM's native-call form; a call with no argument words yields 0.
 */
#include "qmath.h"

#include "quarn/host_methods.h"

namespace quarn {

float QMath::cos(float x) const { return StandardCosine(x); }

QNativeResult QMathCos(void* owner, const QArgWord* args, int32_t count) {
  const QMath& math = *static_cast<const QMath*>(owner);
  return QNativeResult::FromSingle(count >= 1 ? math.cos(args[0].Single) : 0.0f);
}

}  // namespace quarn
