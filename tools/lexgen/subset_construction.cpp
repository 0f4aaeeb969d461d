/*
 * Builds the deterministic automaton by subset construction: each state stands for a set of NFA
 * states. BuildDfa closes the entry sets, then follows every character from each set, appending
 * sets not met before until none are left. The vectors sets and dfa run in parallel, so an index
 * means the same state in both.
 */
#include "subset_construction.h"

#include <algorithm>
#include <map>

namespace lexgen {

namespace {

using StateSet = std::vector<int>;  // sorted NFA state numbers

// The by-value seeds serve as the work stack, and seen stops the cycles that repetition creates.
// Sorting gives equal sets one form, which the map lookup in BuildDfa relies on.
StateSet Closure(const Nfa& nfa, StateSet seeds) {
  std::vector<char> seen(nfa.States.size(), 0);
  StateSet result;
  while (!seeds.empty()) {
    int s = seeds.back();
    seeds.pop_back();
    if (seen[s]) continue;
    seen[s] = 1;
    result.push_back(s);
    for (int next : nfa.States[s].Empty) seeds.push_back(next);
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<int> AcceptedRules(const Nfa& nfa, const StateSet& set) {
  std::vector<int> rules;
  for (int s : set)
    if (nfa.States[s].AcceptRule != 0) rules.push_back(nfa.States[s].AcceptRule);
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  return rules;
}

}  // namespace

std::vector<DfaState> BuildDfa(const Nfa& nfa, const std::vector<std::vector<int>>& entrySets) {
  std::vector<StateSet> sets;
  for (const auto& entry : entrySets) sets.push_back(Closure(nfa, entry));
  std::map<StateSet, int> numberOf;  // non-entry states only
  std::vector<DfaState> dfa(sets.size());

  // sets grows inside the loop; the end comes because there are finitely many subsets.
  for (size_t d = 0; d < sets.size(); ++d) {
    // A copy, since the push_back below may reallocate sets.
    const StateSet current = sets[d];
    dfa[d].Marks = AcceptedRules(nfa, current);
    // Group the characters by the state they lead to; transitions are listed
    // in the order of their lowest character.
    for (int c = 0; c < 256; ++c) {
      StateSet moved;
      for (int s : current) {
        const NfaState& n = nfa.States[s];
        if (n.CharTarget >= 0 && n.Chars.test(c)) moved.push_back(n.CharTarget);
      }
      // No transition is stored for a character that leads nowhere.
      if (moved.empty()) continue;
      StateSet target = Closure(nfa, moved);
      // The number offered is the index the set will get if it is new, so it must be taken before
      // the push_back.
      auto [entry, added] = numberOf.try_emplace(target, static_cast<int>(sets.size()));
      const int targetState = entry->second;
      if (added) {
        sets.push_back(target);
        dfa.emplace_back();
      }
      // Taken only after emplace_back, which may move the elements of dfa.
      auto& transitions = dfa[d].Transitions;
      // Characters with the same target share one transition: for "[a-c]", 'b' and 'c' join the
      // entry made for 'a'.
      auto existing = std::find_if(transitions.begin(), transitions.end(),
                                   [&](const DfaTransition& t) { return t.Target == targetState; });
      if (existing == transitions.end()) {
        transitions.push_back({CharSet(), targetState});
        existing = transitions.end() - 1;
      }
      existing->Chars.set(c);
    }
  }
  return dfa;
}

}  // namespace lexgen
