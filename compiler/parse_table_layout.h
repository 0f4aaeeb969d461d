#pragma once

#include <climits>
#include <cstdint>

// The layout of the parse tables as tools/lalrgen writes them and the engine
// in parser.cpp reads them. lalrgen builds every entry with the helpers
// below, so the layout is defined here alone.
//
// The tables are dense: a state s has row s of yyfold, with one column for
// each token some state acts on (yyacol[token]; column 0 for every other
// token), and row s of yygoto, with one column for each nonterminal
// (1 .. yynnonterms; column 0 is unused).
//
// A state is held as its place, so that no step needs a multiplication or a
// look in another table: the start of its row in yyfold, the start of its
// row in yygoto and whether it reduces by default (then every column of its
// yyfold row holds that reduction, and the engine reads no token first).
//
// yyfold[place's fold row + c] is the action on column c: a shift as the
// target's place (above 0), a reduction as its code (below 0), 0 to accept
// and kParseError for a syntax error. yygoto[place's goto row + n] is the
// place entered after a reduction to nonterminal n, or -1. yyerrshift[s] is
// the place state s enters on shifting the error token, or 0.
namespace quarn::parse_layout {

constexpr int kFoldRowBits = 14;
constexpr int32_t kFoldRowMask = (1 << kFoldRowBits) - 1;
constexpr int kGotoRowShift = kFoldRowBits;
constexpr int32_t kGotoRowMask = (1 << 13) - 1;
constexpr int32_t kReducesByDefault = 1 << 27;

// Whether every state's rows fit a place.
constexpr bool PlacesFit(int states, int columns, int nonterminals) {
  return static_cast<int64_t>(states) * columns <= kFoldRowMask + 1 &&
         static_cast<int64_t>(states) * (nonterminals + 1) <= kGotoRowMask + 1;
}

constexpr int32_t Place(int state, int columns, int nonterminals, bool reducesByDefault) {
  return state * columns | state * (nonterminals + 1) << kGotoRowShift | (reducesByDefault ? kReducesByDefault : 0);
}
constexpr int FoldRow(int32_t place) { return place & kFoldRowMask; }
constexpr int GotoRow(int32_t place) { return place >> kGotoRowShift & kGotoRowMask; }

// A reduction is coded as the complement of its rule's record: the rule, the
// length of its right-hand side, its left-hand side as a yygoto column, and
// three flags: the rule is left recursive (its first right-hand symbol is its
// left-hand side; only such a reduction can rebuild the entry it pops
// first), its one right-hand value becomes its value unchanged, and an
// action runs at its reduction.
constexpr int kLengthShift = 10;
constexpr int kLhsShift = 16;
constexpr int32_t kLeftRec = 1 << 24;
constexpr int32_t kKeeps = 1 << 25;
constexpr int32_t kActs = 1 << 26;
constexpr int32_t kParseError = INT32_MIN;

constexpr bool RuleFits(int rule, int length, int lhs) {
  return rule >= 0 && rule < 1 << kLengthShift && length >= 0 && length < 1 << (kLhsShift - kLengthShift) &&
         lhs >= 0 && lhs < 1 << (24 - kLhsShift);
}

constexpr int32_t ReductionCode(int rule, int length, int lhs, bool leftRec, bool keeps, bool acts) {
  return ~(rule | length << kLengthShift | lhs << kLhsShift | (leftRec ? kLeftRec : 0) | (keeps ? kKeeps : 0) |
           (acts ? kActs : 0));
}

// The parts of a reduction's record (~code).
constexpr int RuleOf(int32_t record) { return record & ((1 << kLengthShift) - 1); }
constexpr int LengthOf(int32_t record) { return record >> kLengthShift & ((1 << (kLhsShift - kLengthShift)) - 1); }
constexpr int LhsOf(int32_t record) { return record >> kLhsShift & 0xff; }

}  // namespace quarn::parse_layout
