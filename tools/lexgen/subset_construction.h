#pragma once

#include <vector>

#include "nfa.h"

namespace lexgen {

struct DfaTransition {
  CharSet Chars;
  int Target;
};

struct DfaState {
  std::vector<int> Marks;  // rules accepted here, lowest number first
  std::vector<DfaTransition> Transitions;
};

// [entrySets][i] is the set of NFA states the automaton starts from in entry
// state i. The entry states keep their numbers 0..n-1 (even when two of them
// hold the same set) and the other states follow in the order first reached.
std::vector<DfaState> BuildDfa(const Nfa& nfa, const std::vector<std::vector<int>>& entrySets);

}  // namespace lexgen
