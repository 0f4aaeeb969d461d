#pragma once

#include <cstdint>
#include <vector>

namespace quarn {

using QPrimes = std::vector<int32_t>;

// All primes below [limit], ascending (a sieve of Eratosthenes); empty when
// [limit] is 2 or less.
QPrimes GetPrimes(int32_t limit);

}  // namespace quarn
