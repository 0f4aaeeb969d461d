#pragma once

#include <string>

#include "nfa.h"

namespace lexgen {

// Adds the automaton of [pattern] to [nfa] and returns its fragment.
// Syntax: literal characters, \n \t \r \xHH and \<char> escapes, . (any
// character but newline and NUL), [classes] with ranges and a leading ^,
// ( ) grouping, | alternation, and the postfix operators * + ?.
// Throws std::runtime_error on a malformed pattern.
Fragment ParseRegex(Nfa& nfa, const std::string& pattern);

}  // namespace lexgen
