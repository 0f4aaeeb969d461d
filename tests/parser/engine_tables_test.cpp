// The tables the engine's inner loop runs on must say exactly what the
// documented lists and the grammar say.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler/parse_table_layout.h"
#include "tools/lalrgen/generator.h"

namespace quarn::parse_tables {
#include "parser_tables.inc"
#include "parser_table_lists.inc"
}  // namespace quarn::parse_tables

namespace quarn {
namespace {

using namespace parse_tables;
using namespace parse_layout;

lalrgen::Generated QuarnGrammar() {
  std::ifstream in(QUARN_GRAMMAR_FILE);
  std::stringstream text;
  text << in.rdbuf();
  lalrgen::Generated g;
  std::string error;
  EXPECT_TRUE(lalrgen::Generate(text.str(), g, error)) << error;
  return g;
}

TEST(EngineTables, FoldedActionsAreTheDefaultReductionOrTheIndexedAction) {
  for (int state = 0; state < yynstates; ++state)
    for (int c = 0; c < yyncols; ++c) {
      const int16_t folded = yyunfold[state * yyncols + c];
      if (yyd[state] != 0)
        ASSERT_EQ(folded, yyd[state]) << "state " << state << ", column " << c;
      else
        ASSERT_EQ(folded, yyaidx[state * yyncols + c]) << "state " << state << ", column " << c;
    }
}

// The state a place stands for, checking that the place is that state's.
int StateAt(int32_t place) {
  const int state = FoldRow(place) / yyncols;
  EXPECT_EQ(place, Place(state, yyncols, yynnonterms, yyd[state] != 0));
  return state;
}

TEST(EngineTables, PackedEntriesDecodeToTheDenseTables) {
  for (int i = 0; i < yynstates * yyncols; ++i) {
    const int32_t packed = yyfold[i];
    const int act = yyunfold[i];
    if (act == yynoaction) {
      ASSERT_EQ(packed, kParseError) << "entry " << i;
    } else if (act >= 0) {
      ASSERT_EQ(act == 0 ? 0 : StateAt(packed), act) << "entry " << i;
    } else {
      const int32_t record = ~packed;
      const YYRuleRec& rule = yyrule[-act];
      ASSERT_EQ(RuleOf(record), -act) << "entry " << i;
      EXPECT_EQ(LengthOf(record), rule.len) << "entry " << i;
      EXPECT_EQ(LhsOf(record), rule.lhs) << "entry " << i;
      EXPECT_EQ((record & kLeftRec) != 0, rule.leftrec != 0) << "entry " << i;
      EXPECT_EQ((record & kKeeps) != 0, rule.keeps != 0) << "entry " << i;
      EXPECT_EQ((record & kActs) != 0, rule.acts != 0) << "entry " << i;
    }
  }
  for (int i = 0; i < yynstates * (yynnonterms + 1); ++i)
    ASSERT_EQ(yygoto[i] < 0 ? -1 : StateAt(yygoto[i]), yygidx[i]) << "goto entry " << i;
  EXPECT_EQ(yystartplace, Place(0, yyncols, yynnonterms, yyd[0] != 0));
  for (int s = 0; s < yynstates; ++s) {
    const int act = yyaidx[s * yyncols + yyacol[256]];
    ASSERT_EQ(yyerrshift[s] == 0 ? 0 : StateAt(yyerrshift[s]), act != yynoaction && act > 0 ? act : 0) << "state " << s;
  }
}

TEST(EngineTables, RuleRecordsMatchTheGrammar) {
  const lalrgen::Generated g = QuarnGrammar();
  const lalrgen::Grammar& grammar = g.TheGrammar;
  ASSERT_EQ(static_cast<int>(grammar.Productions.size()) - 1, yynrules);
  int keeps = 0;
  for (int r = 1; r <= yynrules; ++r) {
    const lalrgen::Production& p = grammar.Productions[r];
    EXPECT_EQ(yyrule[r].len, yyr[r].len) << "rule " << r;
    EXPECT_EQ(yyrule[r].lhs, -yyr[r].sym) << "rule " << r;
    EXPECT_EQ(yyrule[r].leftrec, !p.Rhs.empty() && p.Rhs[0] == p.Lhs) << "rule " << r;
    EXPECT_EQ(yyrule[r].acts, !p.Action.empty()) << "rule " << r;
    const bool passesFirst = p.Rhs.size() == 1 && p.Action == "Pass" && p.ActionArgs == "1";
    EXPECT_EQ(yyrule[r].keeps, passesFirst) << "rule " << r;
    keeps += yyrule[r].keeps;
  }
  // unit, stmt, decl_list, expr from var_ref, ...: the shortcut is in use.
  EXPECT_GT(keeps, 0);
}

// The engine checks for a reduction that rebuilds its first popped entry only
// on left-recursive rules. That is sound when every state is entered on one
// symbol alone: the goto on the left-hand side can then equal the entry
// pushed for the first right-hand symbol only when the two symbols are one.
TEST(EngineTables, EveryStateIsEnteredOnOneSymbol) {
  std::map<int, int> enteredOn;  // state -> symbol (terminals >= 0, nonterminals < 0)
  auto enter = [&](int target, int symbol) {
    auto [at, fresh] = enteredOn.emplace(target, symbol);
    EXPECT_TRUE(fresh || at->second == symbol) << "state " << target << " on " << symbol << " and " << at->second;
  };
  for (int k = 1; k <= yynacts; ++k)
    if (yya[k].act > 0) enter(yya[k].act, yya[k].sym);
  for (int k = 1; k <= yyngotos; ++k) enter(yyg[k].act, yyg[k].sym);
  EXPECT_EQ(enteredOn.count(0), 0u);
}

}  // namespace
}  // namespace quarn
