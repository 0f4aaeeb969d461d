#pragma once

#include <cstdint>
#include <vector>

#include "tools/lalrgen/grammar.h"

namespace quarn::lalrgen {

// An LR(0) item: a production with a dot before Rhs[Dot].
struct Item {
  int Production = 0;
  int Dot = 0;
  bool operator==(const Item&) const = default;
  auto operator<=>(const Item&) const = default;
};

struct Transition {
  int Symbol = 0;
  int Target = 0;
};

struct State {
  std::vector<Item> Kernel;       // sorted
  std::vector<Item> Items;        // kernel followed by its closure
  std::vector<Transition> Moves;  // in the order the items name their symbols
  std::vector<int> Reductions;    // productions completed in this state
  bool Accepts = false;           // holds $accept -> start . $end
};

// The LR(0) automaton: states in creation order, state 0 initial. There is
// no move on $end: the state that could take it accepts instead.
struct Automaton {
  std::vector<State> States;
  // Next[state * symbol count + symbol]: the target, or -1.
  std::vector<int> Next;
  int SymbolCount = 0;

  int Goto(int state, int symbol) const { return Next[static_cast<size_t>(state) * SymbolCount + symbol]; }
};

Automaton BuildAutomaton(const Grammar& grammar);

// A fixed-size set of terminals.
class TerminalSet {
 public:
  TerminalSet() = default;
  explicit TerminalSet(int size) : words_((size + 63) / 64, 0) {}
  void Add(int t) { words_[t / 64] |= uint64_t{1} << (t % 64); }
  bool Has(int t) const { return (words_[t / 64] >> (t % 64)) & 1; }
  void Merge(const TerminalSet& other) {
    for (size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }

 private:
  std::vector<uint64_t> words_;
};

// LALR(1) look-ahead sets: LookAheads[state][k] belongs to
// States[state].Reductions[k].
using LookAheadTable = std::vector<std::vector<TerminalSet>>;

// DeRemer and Pennello's relations (reads, includes, lookback) over the
// nonterminal transitions of [automaton].
LookAheadTable ComputeLookAheads(const Grammar& grammar, const Automaton& automaton);

}  // namespace quarn::lalrgen
