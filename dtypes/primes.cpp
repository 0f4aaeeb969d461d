/*
 * Lists the primes below limit in ascending order with a sieve; a limit of 2 or less gives an
 * empty list.
 */
#include "quarn/primes.h"

#include <cmath>

namespace quarn {

QPrimes GetPrimes(int32_t limit) {
  QPrimes primes;
  if (limit <= 2) return primes;
  std::vector<bool> flags(static_cast<size_t>(limit), true);
  flags[0] = false;
  flags[1] = false;
  for (int64_t even = 4; even < limit; even += 2) flags[static_cast<size_t>(even)] = false;
  const double root = std::sqrt(static_cast<double>(limit));
  // A composite below limit has a prime factor no larger than the root: for 30, striking by 3 and
  // 5 is enough.
  for (int64_t i = 3; static_cast<double>(i) <= root; i += 2) {
    if (!flags[static_cast<size_t>(i)]) continue;
    for (int64_t multiple = 2 * i; multiple < limit; multiple += i) flags[static_cast<size_t>(multiple)] = false;
  }
  for (int32_t n = 2; n < limit; ++n) {
    if (flags[static_cast<size_t>(n)]) primes.push_back(n);
  }
  return primes;
}

}  // namespace quarn
