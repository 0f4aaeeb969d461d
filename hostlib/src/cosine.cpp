#include <bit>
#include <cmath>
#include <cstdint>

#include "quarn/host_methods.h"

namespace quarn {

namespace {

// The extended-precision cosine rounded to single precision.
float ExtendedCos(float x) { return static_cast<float>(std::cos(static_cast<long double>(x))); }

// Whether [near], a cosine within a few units in its last place of the true
// value, rounds to [rounded] with room to spare: the true value and the
// extended-precision one then lie on the same side of both rounding
// boundaries and round to [rounded] too. Works on magnitudes; the rounding
// is symmetric.
bool ClearlyRoundsTo(double near, float rounded) {
  const double magnitude = std::fabs(near);
  const uint32_t bits = std::bit_cast<uint32_t>(std::fabs(rounded));
  if (bits == 0 || bits >= 0x7F7FFFFFu) return false;
  const double here = std::bit_cast<float>(bits);
  const double below = (here + std::bit_cast<float>(bits - 1)) / 2;
  const double above = (here + std::bit_cast<float>(bits + 1)) / 2;
  // At least 16 units in the last place of a double of this magnitude.
  const double margin = magnitude * 0x1p-48;
  return magnitude - below > margin && above - magnitude > margin;
}

}  // namespace

// The double cosine decides the Single in all but the rare cases that lie
// next to a rounding boundary, which take the extended-precision path.
float StandardCosine(float x) {
  if (!std::isfinite(x)) return ExtendedCos(x);
  if (std::fabs(x) >= 0x1p63f) return 0.0f;
  const double near = std::cos(static_cast<double>(x));
  const float rounded = static_cast<float>(near);
  return ClearlyRoundsTo(near, rounded) ? rounded : ExtendedCos(x);
}

}  // namespace quarn
