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
// The stacks count from 1; yys[yysp] is the top state. The labels are the
// engine's steps: push the state and its value, find the next action, reduce,
// and recover from a syntax error.
//
// A look-ahead is read only where the state has no default reduction; once
// it is at hand, its column in yyfold gives every step until it is shifted.
//
// Values move without building temporaries: a shifted token's value is
// written into its stack slot, and the slot of a reduction takes yyval's
// text only when it has one. Between an action and its push yyval may hold a
// text; everywhere else its text is empty. A
// reduction whose action hands $1 on unchanged leaves the slot as it is.
int yyparse() {
  ResetActions();
  yyflag = YYFlag::None;
  yyerrflag = 0;

  std::vector<StateEntry> stateStack(kStackSize + 2);
  std::vector<YYSType> valueStack(kStackSize + 2);
  StateEntry* const yys = stateStack.data();
  YYSType* const yyv = valueStack.data();
  uint64_t shifts = 0;
  int yysp = 0;
  int yystate = 0;
  int yychar = -1;
  int column = 0;  // of yychar in yyfold
  YYSType yyval;
  int rule = 0;
  int act = 0;

push:
  if (++yysp > kStackSize) {
    yyerror("yyparse stack overflow");
    return 1;
  }
  yys[yysp] = {shifts, yystate};
  {
    YYSType& slot = yyv[yysp];
    slot.Node = yyval.Node;
    slot.Int = yyval.Int;
    slot.Float = yyval.Float;
    if (!yyval.Text.empty()) {
      slot.Text = std::move(yyval.Text);
      yyval.Text.clear();
    } else if (!slot.Text.empty())
      slot.Text.clear();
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
    if (++yysp > kStackSize) {
      yyerror("yyparse stack overflow");
      return 1;
    }
    yys[yysp] = {++shifts, yystate};
    YYSType& slot = yyv[yysp];
    slot.Node = yyval.Node = yylval.Node;
    slot.Int = yyval.Int = yylval.Int;
    slot.Float = yyval.Float = yylval.Float;
    if (yychar == IDENTIFIER || yychar == STRING_TEXT)
      slot.Text = LastTokenText;
    else if (!yylval.Text.empty())
      slot.Text = yylval.Text;
    else if (!slot.Text.empty())
      slot.Text.clear();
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
  const int target = yygidx[yys[yysp - length].State * (yynnonterms + 1) + r.lhs];
  if (target < 0) {
    yyerror("syntax error");
    return 1;
  }
  // A statement that starts with an operator reduces an empty statement
  // onto the list and lands where it began; that is a syntax error at the
  // look-ahead, not a loop.
  if (r.leftrec && target == yys[yysp - length + 1].State && yys[yysp - length + 1].Shifts == shifts) {
    if (yychar == -1) {
      yychar = yylex();
      if (yychar < 0) yychar = 0;
      column = ColumnOf(yychar);
    }
    goto error;
  }
  yystate = target;
  if (r.keeps) {
    yys[yysp] = {shifts, target};
    const YYSType& slot = yyv[yysp];
    yyval.Node = slot.Node;
    yyval.Int = slot.Int;
    yyval.Float = slot.Float;
    goto next;
  }
  yyflag = YYFlag::None;
  yyval.Node = nullptr;
  yyval.Int = 0;
  yyval.Float = 0.0f;
  if (r.acts) actions::yyaction(rule, &yyv[yysp - length + 1], yyval);
  yysp -= length;
  if (yyflag == YYFlag::Accept) return 0;
  if (yyflag == YYFlag::Abort) return 1;
  goto push;
}

error:
  if (yyerrflag == 0) yyerror("syntax error");
  if (yyerrflag <= 2) {
    yyerrflag = 3;
    while (yysp > 0 && ErrorShift(yys[yysp].State) == 0) --yysp;
    if (yysp == 0) return 1;
    yystate = ErrorShift(yys[yysp].State);
    goto push;
  }
  if (yychar == 0) return 1;
  yychar = -1;
  goto next;
}

}  // namespace quarn
