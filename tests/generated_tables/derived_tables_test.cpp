// The dense indexes the generators derive must hold, for every state and
// symbol, exactly what a search of the documented lists finds.
#include <gtest/gtest.h>

#include <cstdint>

#include "LexLib/lexlib.h"

namespace quarn::parse_tables {
#include "parser_tables.inc"
#include "parser_table_lists.inc"
}  // namespace quarn::parse_tables

#include "lexer_tables.inc"
#include "lexer_table_lists.inc"

namespace quarn {
namespace {

constexpr int kNone = -100000;

// The first entry of [state]'s action list for [symbol], as the list search does.
int ListedAction(int state, int symbol) {
  using namespace parse_tables;
  for (int k = yyal[state]; k <= yyah[state]; ++k)
    if (yya[k].sym == symbol) return yya[k].act;
  return kNone;
}

int ListedGoto(int state, int nonterminal) {
  using namespace parse_tables;
  for (int k = yygl[state]; k <= yygh[state]; ++k)
    if (yyg[k].sym == nonterminal) return yyg[k].act;
  return -1;
}

TEST(DerivedParseTables, DenseActionsEqualTheListSearch) {
  using namespace parse_tables;
  int actions = 0;
  for (int state = 0; state < yynstates; ++state)
    for (int symbol = 0; symbol <= yymaxtoken; ++symbol) {
      const int16_t dense = yyaidx[state * yyncols + yyacol[symbol]];
      const int listed = ListedAction(state, symbol);
      ASSERT_EQ(dense == yynoaction ? kNone : dense, listed) << "state " << state << ", symbol " << symbol;
      if (listed != kNone) ++actions;
    }
  // Every entry of the lists is reached through the index.
  EXPECT_EQ(actions, yynacts);
}

TEST(DerivedParseTables, DenseGotosEqualTheListSearch) {
  using namespace parse_tables;
  int gotos = 0;
  for (int state = 0; state < yynstates; ++state)
    for (int n = 1; n <= yynnonterms; ++n) {
      const int listed = ListedGoto(state, -n);
      ASSERT_EQ(yygidx[state * (yynnonterms + 1) + n], listed) << "state " << state << ", nonterminal " << -n;
      if (listed >= 0) ++gotos;
    }
  EXPECT_EQ(gotos, yyngotos);
}

TEST(DerivedLexerTables, NextStateEqualsTheFirstMatchingTransition) {
  const LexAutomaton& a = lexer_tables::kAutomaton;
  ASSERT_NE(a.Next, nullptr);
  for (int32_t s = 0; s < a.StateCount; ++s)
    for (int c = 0; c < 256; ++c) {
      int32_t expected = -1;
      const LexState& state = a.States[s];
      for (int32_t i = 0; i < state.TransitionCount; ++i)
        if (a.Transitions[state.FirstTransition + i].Chars.Contains(static_cast<unsigned char>(c))) {
          expected = a.Transitions[state.FirstTransition + i].Target;
          break;
        }
      ASSERT_EQ(a.Next[s * 256 + c], expected) << "state " << s << ", character " << c;
    }
}

}  // namespace
}  // namespace quarn
