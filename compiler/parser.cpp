#include "compiler/parser.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "LexLib/lexlib.h"
#include "YaccLib/yacclib.h"
#include "compiler/actions.h"
#include "compiler/parse_table_layout.h"
#include "compiler/scanner.h"
#include "compiler/source_files.h"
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

using namespace parse_layout;

constexpr int StateOf(int32_t place) { return FoldRow(place) / yyncols; }

// The place [state] enters on shifting the error token, or 0 when it has none.
int ErrorShift(int state) { return yyerrshift[state]; }

static_assert(PlacesFit(yynstates, yyncols, yynnonterms), "the rows of every state fit a place");

// A place as the generator writes it: the rows of one state. No state but
// the initial one may have place 0, since the engine takes a code above 0 for
// a shift and 0 for accepting.
constexpr bool IsPlace(int32_t place) {
  if (place <= 0 || FoldRow(place) % yyncols != 0) return false;
  const int state = StateOf(place);
  return state < yynstates && place == Place(state, yyncols, yynnonterms, (place & kReducesByDefault) != 0);
}

// Every entry decodes to what the engine takes it for: shifts and gotos lead
// to places, reductions name a rule and a yygoto column.
constexpr bool TablesHoldTheLayout() {
  if (FoldRow(yystartplace) != 0 || GotoRow(yystartplace) != 0) return false;
  for (int i = 0; i < yynstates * yyncols; ++i) {
    const int32_t act = yyfold[i];
    if (act > 0 && !IsPlace(act)) return false;
    if (act < 0 && act != kParseError) {
      const int32_t record = ~act;
      if (RuleOf(record) < 1 || RuleOf(record) > yynrules || LhsOf(record) < 1 || LhsOf(record) > yynnonterms)
        return false;
    }
  }
  for (int i = 0; i < yynstates * (yynnonterms + 1); ++i)
    if (yygoto[i] != -1 && !IsPlace(yygoto[i])) return false;
  for (int s = 0; s < yynstates; ++s)
    if (yyerrshift[s] != 0 && !IsPlace(yyerrshift[s])) return false;
  return true;
}
static_assert(TablesHoldTheLayout(), "the parse tables hold the engine's layout");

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

// The column of the next token in the dense tables; a negative token counts
// as the end of input, one above every token as any other token.
int ReadColumn() {
  const int token = yylex();
  if (static_cast<unsigned>(token) <= static_cast<unsigned>(yymaxtoken)) [[likely]]
    return yyacol[token];
  return token < 0 ? kEndColumn : 0;
}

// The text of the token scanned last, which a syntax error names: the
// look-ahead where one is at hand. Empty at the end of the input.
std::string_view TokenText() { return std::string_view(yytext.data(), yytext.size()); }

// The part of [value] that is copied in one piece.
YYScalars& Scalars(YYSType& value) { return value; }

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
  TakeUpFirstSourceFile();
  yyflag = YYFlag::None;
  yyerrflag = 0;

  std::vector<StateEntry> stateStack(kStackSize + 1);
  std::vector<YYSType> valueStack(kStackSize + 1);
  // The stacks count from 1: entry 0 is never used, and top and slot point
  // at the top entry of each (at entry 0 while they are empty).
  StateEntry* const full = stateStack.data() + kStackSize;
  StateEntry* top = stateStack.data();
  YYSType* slot = valueStack.data();
  int32_t place = yystartplace;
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
  Scalars(*slot) = yyval;
  if (!yyval.Text.empty()) {
    slot->Text = std::move(yyval.Text);
    yyval.Text.clear();
  } else if (!slot->Text.empty()) {
    slot->Text.clear();
  }

next:
  if (column == kNoLookAhead) {
    if (place & kReducesByDefault) {
      act = yyfold[FoldRow(place)];
      goto reduce;
    }
    column = ReadColumn();
  }
  act = yyfold[FoldRow(place) + column];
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
    Scalars(*slot) = yylval;
    if (column == kIdentifierColumn || column == kStringColumn)
      slot->Text = LastTokenText();
    else if (!yylval.Text.empty())
      slot->Text = yylval.Text;
    else if (!slot->Text.empty())
      slot->Text.clear();
    column = kNoLookAhead;
    if (yyerrflag > 0) --yyerrflag;
    goto next;
  }
  if (act == kParseError) goto error;
  if (act == 0) return 0;

reduce: {
  const int32_t record = ~act;
  const int length = LengthOf(record);
  const int32_t target = yygoto[GotoRow(top[-length].Place) + LhsOf(record)];
  if (target < 0) {
    yyerror("syntax error", TokenText());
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
  Scalars(yyval) = YYScalars{};
  if (record & kActs) {
    actions::yyaction(RuleOf(record), slot + 1 - length, yyval);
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
  Scalars(yyval) = *slot;
  if (yyerrflag == 0) yyerror("syntax error", TokenText());
  if (yyerrflag <= 2) {
    yyerrflag = 3;
    shifted = top->Shifts;
    StateEntry* const bottom = stateStack.data();
    while (top != bottom && ErrorShift(StateOf(top->Place)) == 0) {
      --top;
      --slot;
    }
    if (top == bottom) return 1;
    place = ErrorShift(StateOf(top->Place));
    goto push;
  }
  if (column == kEndColumn) return 1;
  column = kNoLookAhead;
  goto next;
}

}  // namespace quarn
