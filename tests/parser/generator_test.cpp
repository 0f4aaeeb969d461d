/*
 * Checks the LALR table generator at two levels: small inline grammars, where the states and
 * conflicts can be worked out by hand, and the real Quarn grammar, whose table sizes are pinned.
 * Build turns grammar text into a Generated holding the grammar, the automaton and the tables.
 * StateCompleting then finds a state by the production it finishes, which spares those tests from
 * knowing state numbers, and ActionOn renders that state's action as text. Productions count from
 * 1 in the order their alternatives are written, because 0 is the augmented start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "tools/lalrgen/generator.h"
#include "tools/lalrgen/table_writer.h"

namespace quarn::parse_tables {
#include "parser_tables.inc"
#include "parser_table_lists.inc"
}  // namespace quarn::parse_tables

namespace quarn::lalrgen {
namespace {

Generated Build(const std::string& text) {
  Generated g;
  std::string error;
  // The expectation is not fatal: after a failed Generate the test goes on with whatever g holds,
  // and the streamed error tells why the grammar was refused.
  EXPECT_TRUE(Generate(text, g, error)) << error;
  return g;
}

int SymbolOf(const Grammar& grammar, const std::string& name) {
  for (size_t i = 0; i < grammar.Symbols.size(); ++i)
    if (grammar.Symbols[i].Name == name) return static_cast<int>(i);
  // An unknown name fails the test but does not stop it; the caller goes on with index 0.
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

// The state whose kernel holds production [production] with the dot at the end.
int StateCompleting(const Generated& g, int production) {
  // Only kernels are searched. An empty production has its dot at the end from the outset and
  // belongs to the closure, so it cannot be looked up this way. If several states finish the
  // production, the lowest numbered one is returned.
  const auto& states = g.TheAutomaton.States;
  for (size_t s = 0; s < states.size(); ++s)
    for (const Item& item : states[s].Kernel)
      if (item.Production == production &&
          item.Dot == static_cast<int>(g.TheGrammar.Productions[production].Rhs.size()))
        return static_cast<int>(s);
  ADD_FAILURE() << "no state completes production " << production;
  return 0;
}

// The action of [state] on the terminal named [name]; "none" when absent.
std::string ActionOn(const Generated& g, int state, const std::string& name) {
  const StateTable& st = g.Table.States[state];
  // The default comes first because a state that has one keeps no entries in Actions and would
  // otherwise read as "none". In an entry the sign of Act tells the action: positive shifts, zero
  // accepts, and negative reduces, so -2 gives "r2".
  if (st.DefaultReduction != 0) return "r" + std::to_string(st.DefaultReduction);
  int symbol = SymbolOf(g.TheGrammar, name);
  for (const ActionEntry& a : st.Actions)
    if (a.Symbol == symbol) return a.Act > 0 ? "s" : a.Act < 0 ? "r" + std::to_string(-a.Act) : "acc";
  return "none";
}

TEST(LalrGenerator, PrecedenceAndAssociativitySettleOperatorConflicts) {
  Generated g = Build(
      "%left '+'\n%left '*'\n%right '^'\n%%\n"
      "e : e '+' e | e '*' e | e '^' e | 'x' ;\n");
  EXPECT_EQ(g.Table.ShiftReduce, 0);
  EXPECT_EQ(g.Table.ReduceReduce, 0);
  // Each of the three states that end in "e op e" could reduce or shift on each of the three
  // operators, which makes 3 * 3 = 9 conflicts, all settled by the declared levels.
  EXPECT_EQ(g.Table.SettledByPrecedence, 9);
  int plus = StateCompleting(g, 1), times = StateCompleting(g, 2), power = StateCompleting(g, 3);
  EXPECT_EQ(ActionOn(g, plus, "'+'"), "r1");   // left: a+b+c is (a+b)+c
  EXPECT_EQ(ActionOn(g, plus, "'*'"), "s");    // a+b*c is a+(b*c)
  EXPECT_EQ(ActionOn(g, times, "'+'"), "r2");  // a*b+c is (a*b)+c
  EXPECT_EQ(ActionOn(g, power, "'^'"), "s");   // right: a^b^c is a^(b^c)
  EXPECT_EQ(ActionOn(g, plus, "$end"), "r1");
}

TEST(LalrGenerator, PrecTagGivesAProductionItsLevel) {
  Generated g = Build("%left '-'\n%left '*'\n%left NEG\n%%\ne : e '-' e | e '*' e | '-' e %prec NEG | 'x' ;\n");
  // Production 3 takes the level of NEG, declared last and so the highest. With the level of its
  // own '-' it would rank below '*' and the state would shift instead.
  EXPECT_EQ(ActionOn(g, StateCompleting(g, 3), "'*'"), "r3");  // -a*b is (-a)*b
}

TEST(LalrGenerator, NonassocLeavesAnErrorEntry) {
  Generated g = Build("%nonassoc '<'\n%%\ne : e '<' e | 'x' ;\n");
  // "none" also proves that the state has no default reduction, since ActionOn would then answer
  // "r1" and a chained a<b<c would get through.
  EXPECT_EQ(ActionOn(g, StateCompleting(g, 1), "'<'"), "none");
}

TEST(LalrGenerator, UnsettledShiftReduceShiftsAndIsCounted) {
  Generated g = Build("%%\ns : 'i' s | 'i' s 'e' s | 'x' ;\n");
  EXPECT_EQ(g.Table.ShiftReduce, 1);
  // The state after 'i' s holds both the finished production 1 and production 2 with its dot
  // before 'e', so this one token is the whole conflict.
  EXPECT_EQ(ActionOn(g, StateCompleting(g, 1), "'e'"), "s");  // else binds to the inner if
  // An empty string means that the counts agree with the declaration. Without %expect the single
  // conflict is already a mismatch; with %expect 1 the same grammar passes.
  EXPECT_NE(CheckExpectedConflicts(g.TheGrammar, g.Table), "");
  Generated declared = Build("%expect 1\n%%\ns : 'i' s | 'i' s 'e' s | 'x' ;\n");
  EXPECT_EQ(CheckExpectedConflicts(declared.TheGrammar, declared.Table), "");
}

TEST(LalrGenerator, StateReportShowsItemsActionsAndConflicts) {
  Generated g = Build("%expect 1\n%%\ns : 'i' s | 'i' s 'e' s | 'x' ;\n");
  std::ostringstream report;
  WriteStateReport(report, g.TheGrammar, g.TheAutomaton, g.Table);
  const std::string text = report.str();
  EXPECT_NE(text.find("rule 2: s : 'i' s 'e' s\n"), std::string::npos) << text;
  // Items are printed with a dot at the parse position and the production number in parentheses.
  EXPECT_NE(text.find("  s : 'i' s . 'e' s   (2)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("conflict on 'e' (shift/reduce, shift wins): kept shift"), std::string::npos) << text;
  EXPECT_NE(text.find("$end: accept\n"), std::string::npos) << text;
}

TEST(LalrGenerator, ReduceReduceGoesToTheLowerProduction) {
  Generated g = Build("%expect-rr 1\n%%\ns : a | b ;\na : 'x' ;\nb : 'x' ;\n");
  EXPECT_EQ(g.Table.ReduceReduce, 1);
  EXPECT_EQ(CheckExpectedConflicts(g.TheGrammar, g.Table), "");
  // Counting alternatives, s has productions 1 and 2, a has 3 and b has 4. After 'x' both 3 and 4
  // could reduce on $end, and 3 wins.
  EXPECT_EQ(ActionOn(g, StateCompleting(g, 3), "$end"), "r3");
}

TEST(LalrGenerator, LookAheadsAreLalrNotSlr) {
  // Not SLR(1): FOLLOW(r) holds '=', but no LALR(1) state reduces r before '='.
  Generated slr = Build("%%\ns : l '=' r | r ;\nl : '*' r | 'i' ;\nr : l ;\n");
  EXPECT_EQ(slr.Table.ShiftReduce + slr.Table.ReduceReduce, 0);
  // LR(1) but not LALR(1): merging the two states after 'e' makes both
  // reductions see 'c' and 'd'.
  Generated merged = Build("%%\ns : 'a' e 'c' | 'a' f 'd' | 'b' f 'c' | 'b' e 'd' ;\ne : 'e' ;\nf : 'e' ;\n");
  // One conflict is counted per look-ahead: the merged state can reduce to e or f on 'c' and again
  // on 'd'.
  EXPECT_EQ(merged.Table.ReduceReduce, 2);
}

TEST(LalrGenerator, DefaultReductionOnlyWhereOneReductionIsTheOnlyAction) {
  Generated g = Build("%%\ns : 'x' 'y' | 'x' 'z' | 'w' ;\n");
  // After 'x' 'y' nothing but reducing by 1 is possible, and after 'w' nothing but reducing by 3,
  // so neither state needs to look at the next token.
  EXPECT_EQ(g.Table.States[StateCompleting(g, 1)].DefaultReduction, 1);
  EXPECT_EQ(g.Table.States[StateCompleting(g, 3)].DefaultReduction, 3);
  for (const StateTable& st : g.Table.States)
    if (st.DefaultReduction != 0) {
      EXPECT_TRUE(st.Actions.empty());
    }
  // The start state shifts and the accepting state accepts: no default.
  EXPECT_EQ(g.Table.States[0].DefaultReduction, 0);
}

TEST(LalrGenerator, GrammarErrorsAreReportedWithTheirLine) {
  struct Case {
    const char* Text;
    // The full message, compared exactly. The line is where the trouble is noticed: an unclosed
    // comment is reported where it opens, while a missing ';' is reported at the end of the text,
    // one line past the last newline.
    const char* Expected;
  } cases[] = {
      {"%%\ns : t ;\n", "line 2: t is neither a token nor has rules"},
      {"%%\ns : @2 'x' ;\n", "line 2: production marked @2 is production 1"},
      {"/* open\n%%\ns : 'x' ;\n", "line 1: comment not closed"},
      {"%%\ns : 'x' %prec HIGH ;\n", "line 2: %prec HIGH has no precedence"},
      {"%token A 256\n%%\ns : A ;\n", "line 1: token number of A is reserved"},
      {"%%\ns : 'x'\n", "line 3: ';' or '|' expected"},
      {"%%\ns : 'x' { not an action } ;\n", "line 2: action must be a routine name, optionally with arguments"},
  };
  for (const Case& c : cases) {
    // Both are made anew for each case, so neither a message nor a half-built grammar carries over
    // to the next one.
    Generated g;
    std::string error;
    EXPECT_FALSE(Generate(c.Text, g, error)) << c.Text;
    EXPECT_EQ(error, c.Expected) << c.Text;
  }
}

// The token header names each %token with its number, in number order, and
// leaves character tokens and precedence-only names out.
TEST(LalrGenerator, TokenHeaderNamesTheDeclaredTokens) {
  Generated g = Build(
      "%token NUM 300\n%token QUOTE 34\n%token ID 257\n%left '+'\n%left NEG\n%%\n"
      "e : e '+' e | '-' e %prec NEG | NUM | ID | QUOTE ;\n");
  std::ostringstream out;
  WriteTokens(out, g.TheGrammar, "test.y");
  const std::string text = out.str();
  // The two fixed entries come first, whatever their numbers; only the declared tokens after them
  // are sorted, so 300, 34, 257 comes out as 34, 257, 300.
  const std::string expected =
      "enum Token : int32_t {\n  END_OF_INPUT = 0,\n  ERROR_TOKEN = 256,\n  QUOTE = 34,\n  ID = 257,\n"
      "  NUM = 300,\n};\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(text.find("NEG"), std::string::npos) << text;
}

std::string ReadQuarnGrammar() {
  std::ifstream in(QUARN_GRAMMAR_FILE);
  std::stringstream text;
  // A file that cannot be opened yields an empty string here, so the failure shows up later, in
  // the tests that build from it.
  text << in.rdbuf();
  return text.str();
}

TEST(QuarnGrammar, TablesHaveTheReferenceSize) {
  Generated g = Build(ReadQuarnGrammar());
  // These figures change with any edit of the grammar that adds rules or states. The compiled
  // tables are held to the same numbers in the next test, so both have to be updated together.
  EXPECT_EQ(g.TheGrammar.Productions.size(), 96u);  // 95 and the augmented start
  EXPECT_EQ(g.TheGrammar.NonterminalCount(), 25);   // 24 and $accept
  EXPECT_EQ(g.Table.States.size(), 164u);
  EXPECT_EQ(g.Table.ActionCount, 1661);
  EXPECT_EQ(g.Table.GotoCount, 229);
  EXPECT_EQ(CheckExpectedConflicts(g.TheGrammar, g.Table), "");
}

TEST(QuarnGrammar, CompiledTablesAreTheGeneratorsOutput) {
  using namespace quarn::parse_tables;
  EXPECT_EQ(yynstates, 164);
  // One less than Productions.size() above, because the augmented start is not counted here.
  EXPECT_EQ(yynrules, 95);
  EXPECT_EQ(yynacts, 1661);
  EXPECT_EQ(yyngotos, 229);
  // The index ranges count from 1 and include their upper end: the first state's actions start at
  // 1 and the last state's end at the total.
  EXPECT_EQ(yyal[0], 1);
  EXPECT_EQ(yyah[yynstates - 1], yynacts);
  EXPECT_EQ(yygh[yynstates - 1], yyngotos);
}

TEST(QuarnGrammar, UnusedEmptyProductionsAreNeverReduced) {
  Generated g = Build(ReadQuarnGrammar());
  for (const StateTable& st : g.Table.States) {
    // Production numbers follow the order of the grammar file, so inserting a rule before one of
    // these shifts the numbers to check.
    for (int never : {5, 17, 20}) {
      EXPECT_NE(st.DefaultReduction, never);
      // A reduction can sit in either of two places, as the state's default or as a negative
      // entry, so both are searched.
      for (const ActionEntry& a : st.Actions) EXPECT_NE(a.Act, -never);
    }
  }
}

TEST(QuarnGrammar, OnlyTheStartStateShiftsTheErrorToken) {
  Generated g = Build(ReadQuarnGrammar());
  for (size_t s = 0; s < g.Table.States.size(); ++s) {
    bool shifts_error = std::any_of(g.Table.States[s].Actions.begin(), g.Table.States[s].Actions.end(),
                                    [&](const ActionEntry& a) { return a.Symbol == g.TheGrammar.ErrorSymbol && a.Act > 0; });
    // Comparing with s == 0 checks both directions: state 0 has to shift the error token and no
    // other state may.
    EXPECT_EQ(shifts_error, s == 0) << "state " << s;
  }
}

TEST(QuarnGrammar, RequireReducesWithoutReadingAhead) {
  Generated g = Build(ReadQuarnGrammar());
  // A default reduction is taken whatever token follows, so the parser need not fetch one before
  // acting on production 19.
  EXPECT_EQ(g.Table.States[StateCompleting(g, 19)].DefaultReduction, 19);
}

}  // namespace
}  // namespace quarn::lalrgen
