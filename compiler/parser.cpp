#include "compiler/parser.h"

#include <climits>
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
    if (yyrule[r].lhs <= 0 || yyrule[r].lhs > yynnonterms || yyrule[r].len < 0)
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

// The engine runs on yyfold and yygidx packed so that no step needs a
// multiplication or a look in yyrule, which shortens the chain of loads
// that each step waits on. A state is held as its place: the start of its
// row in yyfold, the start of its row in yygidx, and whether it reduces by
// default.
constexpr int kFoldRowBits = 14;
constexpr int32_t kFoldRowMask = (1 << kFoldRowBits) - 1;
constexpr int kGotoRowShift = kFoldRowBits;
constexpr int32_t kGotoRowMask = (1 << 13) - 1;
constexpr int32_t kReducesByDefault = 1 << 27;
static_assert(yynstates * yyncols <= kFoldRowMask + 1 && yynstates * (yynnonterms + 1) <= kGotoRowMask + 1,
              "the rows of every state fit a place");

constexpr int32_t PlaceOf(int state) {
  return state * yyncols | state * (yynnonterms + 1) << kGotoRowShift | (yyd[state] != 0 ? kReducesByDefault : 0);
}
constexpr int FoldRow(int32_t place) { return place & kFoldRowMask; }
constexpr int GotoRow(int32_t place) { return place >> kGotoRowShift & kGotoRowMask; }
constexpr int StateOf(int32_t place) { return FoldRow(place) / yyncols; }

// A reduction is coded as the complement of its rule's record: the rule,
// the length of its right-hand side, its left-hand side as a yygidx column
// and the three flags of yyrule.
constexpr int kLengthShift = 10;
constexpr int kLhsShift = 16;
constexpr int32_t kLeftRec = 1 << 24;
constexpr int32_t kKeeps = 1 << 25;
constexpr int32_t kActs = 1 << 26;
constexpr int32_t kPackedError = INT32_MIN;

constexpr bool RuleRecordsFit() {
  if (yynrules >= 1 << kLengthShift || yynnonterms >= 1 << (24 - kLhsShift)) return false;
  for (int r = 1; r <= yynrules; ++r)
    if (yyrule[r].len >= 1 << (kLhsShift - kLengthShift)) return false;
  return true;
}
static_assert(RuleRecordsFit(), "every rule's record fits a reduction's code");

constexpr int32_t ReductionCode(int rule) {
  const YYRuleRec& r = yyrule[rule];
  return ~(rule | r.len << kLengthShift | r.lhs << kLhsShift | (r.leftrec ? kLeftRec : 0) | (r.keeps ? kKeeps : 0) |
           (r.acts ? kActs : 0));
}

// Fold[place's fold row + c]: yyfold with a shift as the target's place, a
// reduction as its code, 0 to accept and kPackedError for a syntax error.
// Goto[place's goto row + n]: the place of yygidx's state, or -1.
struct PackedTables {
  int32_t Fold[yynstates * yyncols];
  int32_t Goto[yynstates * (yynnonterms + 1)];
};

constexpr PackedTables Pack() {
  PackedTables t{};
  for (int i = 0; i < yynstates * yyncols; ++i) {
    const int act = yyfold[i];
    t.Fold[i] = act == yynoaction ? kPackedError : act > 0 ? PlaceOf(act) : act == 0 ? 0 : ReductionCode(-act);
  }
  for (int i = 0; i < yynstates * (yynnonterms + 1); ++i) t.Goto[i] = yygidx[i] < 0 ? -1 : PlaceOf(yygidx[i]);
  return t;
}
inline constexpr PackedTables kPacked = Pack();

// The engine takes a code above 0 for a shift and 0 for accepting: no state
// but the initial one may have place 0, and none is entered by a shift.
constexpr bool ShiftsArePositive() {
  for (int i = 0; i < yynstates * yyncols; ++i)
    if (yyfold[i] > 0 && (yyfold[i] >= yynstates || PlaceOf(yyfold[i]) <= 0)) return false;
  for (int i = 0; i < yynstates * (yynnonterms + 1); ++i)
    if (yygidx[i] >= yynstates) return false;
  return true;
}
static_assert(ShiftsArePositive(), "every shift leads to a place above 0");

// The look-ahead is held as its column alone, kNoLookAhead while none is
// read: the tokens the engine must tell apart have columns of their own.
constexpr int kNoLookAhead = -1;
constexpr int kEndColumn = yyacol[0];
constexpr int kIdentifierColumn = yyacol[IDENTIFIER];
constexpr int kStringColumn = yyacol[STRING_TEXT];

constexpr bool ColumnsTellTheTokensApart() {
  if (kEndColumn == 0 || kIdentifierColumn == 0 || kStringColumn == 0) return false;
  for (int t = 1; t <= yymaxtoken; ++t) {
    if (yyacol[t] == kEndColumn) return false;
    if (t != IDENTIFIER && t != STRING_TEXT && (yyacol[t] == kIdentifierColumn || yyacol[t] == kStringColumn))
      return false;
  }
  return kIdentifierColumn != kStringColumn;
}
static_assert(ColumnsTellTheTokensApart(), "the end of input, names and strings have columns of their own");

// The column of the next token; a negative token counts as the end of input.
int ReadColumn() {
  const int token = yylex();
  return ColumnOf(token < 0 ? 0 : token);
}

// An entry of the state stack, with the number of tokens shifted when it was
// pushed: a reduction that rebuilds the stack an earlier entry was pushed
// onto, with no token shifted since, would repeat itself forever. Every
// push records the count of that moment, so the top entry always holds the
// current count; a reduction or a recovery takes it before it pops.
struct StateEntry {
  uint64_t Shifts;
  int32_t Place;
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
  StateEntry* const full = stateStack.data() + kStackSize;
  StateEntry* top = stateStack.data();
  YYSType* slot = valueStack.data();
  int32_t place = PlaceOf(0);
  int column = kNoLookAhead;
  YYSType yyval;
  int32_t act = 0;
  uint64_t shifted = 0;  // the count a push records

push:
  if (top == full) {
    yyerror("yyparse stack overflow");
    return 1;
  }
  top[1] = {shifted, place};
  ++top;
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
  if (column == kNoLookAhead) {
    if (place & kReducesByDefault) {
      act = kPacked.Fold[FoldRow(place)];
      goto reduce;
    }
    column = ReadColumn();
  }
  act = kPacked.Fold[FoldRow(place) + column];
  if (act > 0) {
    // Shift: the token's value goes straight into its slot.
    place = act;
    if (top == full) {
      yyerror("yyparse stack overflow");
      return 1;
    }
    top[1] = {top->Shifts + 1, place};
    ++top;
    ++slot;
    slot->Node = yylval.Node;
    slot->Int = yylval.Int;
    slot->Float = yylval.Float;
    if (column == kIdentifierColumn || column == kStringColumn)
      slot->Text = LastTokenText;
    else if (!yylval.Text.empty())
      slot->Text = yylval.Text;
    else if (!slot->Text.empty())
      slot->Text.clear();
    column = kNoLookAhead;
    if (yyerrflag > 0) --yyerrflag;
    goto next;
  }
  if (act == kPackedError) goto error;
  if (act == 0) return 0;

reduce: {
  const int32_t record = ~act;
  const int length = record >> kLengthShift & ((1 << (kLhsShift - kLengthShift)) - 1);
  const int32_t target = kPacked.Goto[GotoRow(top[-length].Place) + (record >> kLhsShift & 0xff)];
  if (target < 0) {
    yyerror("syntax error");
    return 1;
  }
  // A statement that starts with an operator reduces an empty statement
  // onto the list and lands where it began; that is a syntax error at the
  // look-ahead, not a loop.
  if ((record & kLeftRec) && target == top[1 - length].Place && top[1 - length].Shifts == top->Shifts) {
    if (column == kNoLookAhead) column = ReadColumn();
    goto error;
  }
  place = target;
  if (record & kKeeps) {
    top->Place = target;
    goto next;
  }
  yyval.Node = nullptr;
  yyval.Int = 0;
  yyval.Float = 0.0f;
  if (record & kActs) {
    actions::yyaction(record & ((1 << kLengthShift) - 1), slot + 1 - length, yyval);
    if (yyflag != YYFlag::None) return yyflag == YYFlag::Accept ? 0 : 1;
  }
  shifted = top->Shifts;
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
    shifted = top->Shifts;
    StateEntry* const bottom = stateStack.data();
    while (top != bottom && ErrorShift(StateOf(top->Place)) == 0) {
      --top;
      --slot;
    }
    if (top == bottom) return 1;
    place = PlaceOf(ErrorShift(StateOf(top->Place)));
    goto push;
  }
  if (column == kEndColumn) return 1;
  column = kNoLookAhead;
  goto next;
}

}  // namespace quarn
