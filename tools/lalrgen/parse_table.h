#pragma once

#include <string>
#include <vector>

#include "tools/lalrgen/automaton.h"
#include "tools/lalrgen/grammar.h"

namespace quarn::lalrgen {

// One entry of a state's action list, in the engine's encoding: Act > 0
// shifts to that state, Act < 0 reduces by production -Act, 0 accepts.
struct ActionEntry {
  int Symbol = 0;  // terminal symbol index
  int Act = 0;
};

struct GotoEntry {
  int Symbol = 0;  // nonterminal symbol index
  int Target = 0;
};

enum class Settlement { Precedence, Shift, LowerProduction };

// A conflict and how it was settled, for the counts and the state report.
struct Conflict {
  int State = 0;
  int Symbol = 0;
  Settlement How = Settlement::Shift;
  int Chosen = 0;              // action kept, in the engine's encoding
  std::vector<int> Discarded;  // actions dropped, in the engine's encoding
};

struct StateTable {
  int DefaultReduction = 0;  // production reduced without a look-ahead, or 0
  std::vector<ActionEntry> Actions;  // empty when DefaultReduction is set
  std::vector<GotoEntry> Gotos;
};

struct ParseTable {
  std::vector<StateTable> States;
  std::vector<Conflict> Conflicts;
  int ActionCount = 0;
  int GotoCount = 0;
  int DefaultReductions = 0;
  int SettledByPrecedence = 0;
  int ShiftReduce = 0;   // settled by shifting
  int ReduceReduce = 0;  // settled for the lower production
};

// Settles each state's actions: reduce/reduce for the lower production, then
// shift/reduce by precedence and associativity where the token and the
// production both have one, else by shifting. A state whose only action is
// one reduction reduces by default.
ParseTable BuildParseTable(const Grammar& grammar, const Automaton& automaton, const LookAheadTable& lookaheads);

// Compares the settled conflicts with the grammar's %expect declarations.
// Returns an empty text when they agree (an undeclared count must be 0).
std::string CheckExpectedConflicts(const Grammar& grammar, const ParseTable& table);

}  // namespace quarn::lalrgen
