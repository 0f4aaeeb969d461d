/*
 * Runs the table construction in its fixed order, grammar, automaton, look-aheads, parse table,
 * each step reading what earlier ones made, and words the finished table's counts as one line.
 */
#include "tools/lalrgen/generator.h"

namespace quarn::lalrgen {

bool Generate(const std::string& text, Generated& out, std::string& error) {
  // On a grammar error the automaton and table in out stay as they were.
  if (!ReadGrammar(text, out.TheGrammar, error)) return false;
  out.TheAutomaton = BuildAutomaton(out.TheGrammar);
  LookAheadTable lookaheads = ComputeLookAheads(out.TheGrammar, out.TheAutomaton);
  out.Table = BuildParseTable(out.TheGrammar, out.TheAutomaton, lookaheads);
  return true;
}

std::string Summary(const Generated& g) {
  const ParseTable& t = g.Table;
  return std::to_string(t.States.size()) + " states, " + std::to_string(t.ActionCount) + " action entries, " +
         std::to_string(t.GotoCount) + " goto entries, " + std::to_string(t.DefaultReductions) +
         " default reductions; conflicts settled: " + std::to_string(t.SettledByPrecedence) + " by precedence, " +
         std::to_string(t.ShiftReduce) + " shift/reduce by shifting, " + std::to_string(t.ReduceReduce) +
         " reduce/reduce for the lower rule";
}

}  // namespace quarn::lalrgen
