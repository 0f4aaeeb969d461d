#include "compiler/parser.h"

#include <cstdint>
#include <vector>

#include "YaccLib/yacclib.h"
#include "compiler/actions.h"
#include "compiler/scanner.h"
#include "compiler/tokens.h"

namespace quarn {

namespace parse_tables {
#include "parser_tables.inc"
}  // namespace parse_tables

namespace actions {
#include "parser_actions.inc"
}  // namespace actions

namespace {

using namespace parse_tables;

constexpr int kStackSize = 1024;

constexpr bool RulesReduceToNonterminals() {
  for (int r = 1; r <= yynrules; ++r)
    if (yyrule[r].lhs <= 0 || yyrule[r].lhs > yynnonterms || yyrule[r].len < 0 || yyrule[r].len != yyr[r].len ||
        yyrule[r].lhs != -yyr[r].sym)
      return false;
  return true;
}
static_assert(RulesReduceToNonterminals(), "every rule's left-hand side indexes yygidx");

// The column of [token] in the dense action tables.
int ColumnOf(int token) {
  return static_cast<unsigned>(token) <= static_cast<unsigned>(yymaxtoken) ? yyacol[token] : 0;
}

// The state [state] shifts to on the error token, or 0 when it has none.
int ErrorShift(int state) {
  const int16_t act = yyaidx[state * yyncols + ColumnOf(ERROR_TOKEN)];
  return act != yynoaction && act > 0 ? act : 0;
}

// An entry of the state stack, with the number of tokens shifted when it was
// pushed: a reduction that rebuilds the stack an earlier entry was pushed
// onto, with no token shifted since, would repeat itself forever.
struct StateEntry {
  uint64_t Shifts;
  int32_t State;
};

}  // namespace

// Table-driven LALR(1) parsing with the classic three-token error recovery.
// The labels are the engine's steps: push the state and its value, find the
// next action, reduce, and recover from a syntax error.
//
// A look-ahead is read only where the state has no default reduction; once
// it is at hand, its column in yyfold gives every step until it is shifted.
//
// Values move without building temporaries: a shifted token's value is
// written into its stack slot, and the slot of a reduction takes yyval's
// text only when it has one. Between an action and its push yyval may hold a
// text; everywhere else its text is empty. A reduction whose action hands $1
// on unchanged leaves the slot as it is. yyflag is None whenever an action
// starts: it is cleared at the start, and a request ends the parse.
int yyparse() {
  ResetActions();
  yyflag = YYFlag::None;
  yyerrflag = 0;

  std::vector<StateEntry> stateStack(kStackSize + 1);
  std::vector<YYSType> valueStack(kStackSize + 1);
  // The stacks count from 1: entry 0 is never used, and top and slot point
  // at the top entry of each (at entry 0 while they are empty).
  StateEntry* const bottom = stateStack.data();
  StateEntry* const full = bottom + kStackSize;
  StateEntry* top = bottom;
  YYSType* slot = valueStack.data();
  uint64_t shifts = 0;
  int yystate = 0;
  int yychar = -1;
  int column = 0;  // of yychar in yyfold
  YYSType yyval;
  int rule = 0;
  int act = 0;

push:
  if (top == full) {
    yyerror("yyparse stack overflow");
    return 1;
  }
  *++top = {shifts, yystate};
  ++slot;
  slot->Node = yyval.Node;
  slot->Int = yyval.Int;
  slot->Float = yyval.Float;
  if (!yyval.Text.empty()) {
    slot->Text = std::move(yyval.Text);
    yyval.Text.clear();
  } else if (!slot->Text.empty()) {
    slot->Text.clear();
  }

next:
  if (yychar == -1) {
    if (yyd[yystate] != 0) {
      rule = -yyd[yystate];
      goto reduce;
    }
    yychar = yylex();
    if (yychar < 0) yychar = 0;
    column = ColumnOf(yychar);
  }
  act = yyfold[yystate * yyncols + column];
  if (act > 0) {
    // Shift: the token's value goes straight into its slot.
    yystate = act;
    if (top == full) {
      yyerror("yyparse stack overflow");
      return 1;
    }
    *++top = {++shifts, yystate};
    ++slot;
    slot->Node = yylval.Node;
    slot->Int = yylval.Int;
    slot->Float = yylval.Float;
    if (yychar == IDENTIFIER || yychar == STRING_TEXT)
      slot->Text = LastTokenText;
    else if (!yylval.Text.empty())
      slot->Text = yylval.Text;
    else if (!slot->Text.empty())
      slot->Text.clear();
    yychar = -1;
    if (yyerrflag > 0) --yyerrflag;
    goto next;
  }
  if (act == yynoaction) goto error;
  if (act == 0) return 0;
  rule = -act;

reduce: {
  const YYRuleRec r = yyrule[rule];
  const int length = r.len;
  const int target = yygidx[top[-length].State * (yynnonterms + 1) + r.lhs];
  if (target < 0) {
    yyerror("syntax error");
    return 1;
  }
  // A statement that starts with an operator reduces an empty statement
  // onto the list and lands where it began; that is a syntax error at the
  // look-ahead, not a loop.
  if (r.leftrec && target == top[1 - length].State && top[1 - length].Shifts == shifts) {
    if (yychar == -1) {
      yychar = yylex();
      if (yychar < 0) yychar = 0;
      column = ColumnOf(yychar);
    }
    goto error;
  }
  yystate = target;
  if (r.keeps) {
    *top = {shifts, target};
    goto next;
  }
  yyval.Node = nullptr;
  yyval.Int = 0;
  yyval.Float = 0.0f;
  if (r.acts) {
    actions::yyaction(rule, slot + 1 - length, yyval);
    if (yyflag != YYFlag::None) return yyflag == YYFlag::Accept ? 0 : 1;
  }
  top -= length;
  slot -= length;
  goto push;
}

error:
  // The error token's entry takes the value pushed last, which the top slot
  // still holds.
  yyval.Node = slot->Node;
  yyval.Int = slot->Int;
  yyval.Float = slot->Float;
  if (yyerrflag == 0) yyerror("syntax error");
  if (yyerrflag <= 2) {
    yyerrflag = 3;
    while (top != bottom && ErrorShift(top->State) == 0) {
      --top;
      --slot;
    }
    if (top == bottom) return 1;
    yystate = ErrorShift(top->State);
    goto push;
  }
  if (yychar == 0) return 1;
  yychar = -1;
  goto next;
}

}  // namespace quarn
