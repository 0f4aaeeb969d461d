/*
 * Turns the automaton's states, shifts and look-ahead sets into one action per state and token,
 * and judges the conflicts met on the way. BuildParseTable goes state by state and terminal by
 * terminal, picks one reduction, weighs it against a shift or accept, then tries to shrink the
 * finished list to a default reduction. Its conflict counts are what CheckExpectedConflicts later
 * compares with the grammar's declarations.
 */
#include "tools/lalrgen/parse_table.h"

namespace quarn::lalrgen {

ParseTable BuildParseTable(const Grammar& grammar, const Automaton& automaton, const LookAheadTable& lookaheads) {
  ParseTable table;
  table.States.resize(automaton.States.size());
  for (size_t s = 0; s < automaton.States.size(); ++s) {
    const State& state = automaton.States[s];
    StateTable& out = table.States[s];
    std::vector<ActionEntry> actions;
    bool has_error_entry = false;  // a nonassoc conflict made a token an error
    for (int t = 0; t < grammar.TerminalCount; ++t) {
      int shift = -1;  // target, or -1
      bool accept = state.Accepts && t == grammar.EndSymbol;
      // An accepting state skips the lookup on the end symbol, so shift stays -1 and accept takes
      // the shift's place below.
      if (!accept) shift = automaton.Goto(static_cast<int>(s), t);
      std::vector<int> reduces;  // in production order
      for (size_t k = 0; k < state.Reductions.size(); ++k)
        if (lookaheads[s][k].Has(t)) reduces.push_back(state.Reductions[k]);
      if (reduces.empty()) {
        if (accept) actions.push_back(ActionEntry{t, 0});
        if (shift >= 0) actions.push_back(ActionEntry{t, shift});
        continue;
      }
      // The front is the lowest production only while state.Reductions is in ascending order.
      int reduce = reduces.front();
      if (reduces.size() > 1) {
        // With reductions 4, 7 and 9 on one token, -4 is kept, -7 and -9 are dropped, and
        // ReduceReduce grows by one, not two. The winner can still meet a shift below and give a
        // second conflict for the same token.
        Conflict c{static_cast<int>(s), t, Settlement::LowerProduction, -reduce, {}};
        for (size_t i = 1; i < reduces.size(); ++i) c.Discarded.push_back(-reduces[i]);
        table.Conflicts.push_back(c);
        ++table.ReduceReduce;
      }
      if (!accept && shift < 0) {
        actions.push_back(ActionEntry{t, -reduce});
        continue;
      }
      int shift_act = accept ? 0 : shift;
      const Symbol& token = grammar.Symbols[t];
      const Production& production = grammar.Productions[reduce];
      int chosen = shift_act;
      Settlement how = Settlement::Shift;
      bool error_entry = false;
      // Precedence 0 means none, and then the shift stands. Production 2 against token 1 reduces,
      // 1 against 2 shifts; on a tie Left reduces.
      if (!accept && token.Precedence > 0 && production.Precedence > 0) {
        how = Settlement::Precedence;
        if (production.Precedence > token.Precedence) {
          chosen = -reduce;
        } else if (production.Precedence == token.Precedence) {
          if (token.Associativity == Assoc::Left) chosen = -reduce;
          if (token.Associativity == Assoc::NonAssoc) error_entry = true;
        }
      }
      Conflict c{static_cast<int>(s), t, how, chosen, {chosen == shift_act ? -reduce : shift_act}};
      if (error_entry) c.Discarded.push_back(-reduce);
      table.Conflicts.push_back(c);
      ++(how == Settlement::Precedence ? table.SettledByPrecedence : table.ShiftReduce);
      // A token missing from the list is a syntax error; the flag stops a default reduction from
      // covering it.
      if (error_entry)
        has_error_entry = true;
      else
        actions.push_back(ActionEntry{t, chosen});
    }

    // Default reduction: no shift, no accept, one production, and no token
    // that must stay an error.
    int only = 0;
    bool single = !actions.empty() && !has_error_entry;
    for (const ActionEntry& a : actions) {
      // Act 0 is accept, so >= rules out accepting states as well as shifts.
      if (a.Act >= 0 || (only != 0 && -a.Act != only)) {
        single = false;
        break;
      }
      only = -a.Act;
    }
    // The list is dropped and not counted in ActionCount. A wrong token then also triggers the
    // reduction, and the error shows up in a later state, before any shift.
    if (single) {
      out.DefaultReduction = only;
      ++table.DefaultReductions;
    } else {
      out.Actions = std::move(actions);
      table.ActionCount += static_cast<int>(out.Actions.size());
    }
    for (const Transition& t : state.Moves)
      if (!grammar.IsTerminal(t.Symbol)) out.Gotos.push_back(GotoEntry{t.Symbol, t.Target});
    table.GotoCount += static_cast<int>(out.Gotos.size());
  }
  return table;
}

std::string CheckExpectedConflicts(const Grammar& grammar, const ParseTable& table) {
  std::string problems;
  auto check = [&](int expected, int found, const char* what, const char* directive) {
    // A negative count means the directive was not given.
    int want = expected < 0 ? 0 : expected;
    // Fewer conflicts than declared fail too: 2 found against 3 declared is reported.
    if (found == want) return;
    if (!problems.empty()) problems += "; ";
    problems += std::to_string(found) + " " + what + " conflict(s) settled, but the grammar declares " +
                std::to_string(want) + " (" + directive + ")";
  };
  check(grammar.ExpectShiftReduce, table.ShiftReduce, "shift/reduce", "%expect");
  check(grammar.ExpectReduceReduce, table.ReduceReduce, "reduce/reduce", "%expect-rr");
  return problems;
}

}  // namespace quarn::lalrgen
