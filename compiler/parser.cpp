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

// The action of [state] on look-ahead [symbol]; false when there is none.
// The dense index holds the first entry of the state's list for the symbol.
bool FindAction(int state, int symbol, int& act) {
  if (static_cast<unsigned>(symbol) > static_cast<unsigned>(yymaxtoken)) return false;
  const int16_t found = yyaidx[state * yyncols + yyacol[symbol]];
  if (found == yynoaction) return false;
  act = found;
  return true;
}

constexpr bool RulesReduceToNonterminals() {
  for (int r = 1; r <= yynrules; ++r)
    if (yyr[r].sym >= 0 || -yyr[r].sym > yynnonterms || yyr[r].len < 0) return false;
  return true;
}
static_assert(RulesReduceToNonterminals(), "every rule's left-hand side indexes yygidx");

// The state entered from [state] after a reduction by [rule]; -1 when the
// tables hold none, which an LALR(1) construction never leaves out.
int GotoState(int state, int rule) { return yygidx[state * (yynnonterms + 1) - yyr[rule].sym]; }

}  // namespace

// Table-driven LALR(1) parsing with the classic three-token error recovery.
// The stacks count from 1; yys[yysp] is the top state. The labels are the
// engine's steps: push the state and its value, find the next action, reduce,
// and recover from a syntax error.
//
// Values move without building temporaries: a shifted token's value is
// written into its stack slot, and the slot of a reduction takes yyval's
// text only when it has one. Between an action and its push yyval may hold a
// text; everywhere else its text is empty, as a moved-from value's is.
int yyparse() {
  ResetActions();
  yyflag = YYFlag::None;
  yyerrflag = 0;

  std::vector<int16_t> yys(kStackSize + 2);
  std::vector<YYSType> yyv(kStackSize + 2);
  // Tokens shifted so far when each entry was pushed: a reduction that
  // rebuilds the stack an earlier entry was pushed onto, with no token
  // shifted since, would repeat itself forever.
  std::vector<uint64_t> yyshifts(kStackSize + 2);
  uint64_t shifts = 0;
  int yysp = 0;
  int yystate = 0;
  int yychar = -1;
  YYSType yyval;
  int rule = 0;
  int act = 0;

push:
  if (++yysp > kStackSize) {
    yyerror("yyparse stack overflow");
    return 1;
  }
  yys[yysp] = static_cast<int16_t>(yystate);
  {
    YYSType& slot = yyv[yysp];
    slot.Node = yyval.Node;
    slot.Int = yyval.Int;
    slot.Float = yyval.Float;
    if (yyval.Text.empty())
      slot.Text.clear();
    else
      slot.Text = std::move(yyval.Text);
  }
  yyshifts[yysp] = shifts;

next:
  if (yyd[yystate] != 0) {
    rule = -yyd[yystate];
    goto reduce;
  }
  if (yychar == -1) {
    yychar = yylex();
    if (yychar < 0) yychar = 0;
  }
  if (!FindAction(yystate, yychar, act)) goto error;
  if (act > 0) {
    // Shift: the token's value goes straight into its slot.
    yystate = act;
    if (++yysp > kStackSize) {
      yyerror("yyparse stack overflow");
      return 1;
    }
    yys[yysp] = static_cast<int16_t>(yystate);
    YYSType& slot = yyv[yysp];
    slot.Node = yyval.Node = yylval.Node;
    slot.Int = yyval.Int = yylval.Int;
    slot.Float = yyval.Float = yylval.Float;
    if (yychar == IDENTIFIER || yychar == STRING_TEXT)
      slot.Text = LastTokenText;
    else if (yylval.Text.empty())
      slot.Text.clear();
    else
      slot.Text = yylval.Text;
    yychar = -1;
    yyshifts[yysp] = ++shifts;
    if (yyerrflag > 0) --yyerrflag;
    goto next;
  }
  if (act == 0) return 0;
  rule = -act;

reduce: {
  const int length = yyr[rule].len;
  const int target = GotoState(yys[yysp - length], rule);
  if (target < 0) {
    yyerror("syntax error");
    return 1;
  }
  // A statement that starts with an operator reduces an empty statement
  // onto the list and lands where it began; that is a syntax error at the
  // look-ahead, not a loop.
  if (length > 0 && target == yys[yysp - length + 1] && yyshifts[yysp - length + 1] == shifts) {
    if (yychar == -1) {
      yychar = yylex();
      if (yychar < 0) yychar = 0;
    }
    goto error;
  }
  yyflag = YYFlag::None;
  yyval.Node = nullptr;
  yyval.Int = 0;
  yyval.Float = 0.0f;
  yyval.Text.clear();
  actions::yyaction(rule, &yyv[yysp - length + 1], yyval);
  yysp -= length;
  yystate = target;
  if (yyflag == YYFlag::Accept) return 0;
  if (yyflag == YYFlag::Abort) return 1;
  goto push;
}

error:
  if (yyerrflag == 0) yyerror("syntax error");
  if (yyerrflag <= 2) {
    yyerrflag = 3;
    while (yysp > 0 && !(FindAction(yys[yysp], ERROR_TOKEN, act) && act > 0)) --yysp;
    if (yysp == 0) return 1;
    yystate = act;
    goto push;
  }
  if (yychar == 0) return 1;
  yychar = -1;
  goto next;
}

}  // namespace quarn
