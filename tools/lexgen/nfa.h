#pragma once

#include <bitset>
#include <vector>

namespace lexgen {

using CharSet = std::bitset<256>;

// One state of the nondeterministic automaton: empty moves, at most one move
// on a character set, and the rule it accepts (0: none).
struct NfaState {
  std::vector<int> Empty;
  CharSet Chars;
  int CharTarget = -1;
  int AcceptRule = 0;
};

struct Nfa {
  std::vector<NfaState> States;

  int AddState() {
    States.emplace_back();
    return static_cast<int>(States.size()) - 1;
  }
};

// The part of the automaton built for one (sub)expression.
struct Fragment {
  int Start;
  int End;
};

}  // namespace lexgen
