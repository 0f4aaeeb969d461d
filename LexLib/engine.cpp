#include <array>

#include "LexLib/derived_engine.h"
#include "LexLib/lexlib.h"
#include "LexLib/scanner_state.h"

namespace quarn {

LexText yytext;

namespace lexlib {

int32_t yysstate = 0;
int32_t yylstate = 1;
char yylastchar = 0;
bool yydone = false;
int32_t yyretval = 0;

}  // namespace lexlib

using lexlib::yyclear;
using lexlib::yydefault;
using lexlib::yydone;
using lexlib::yylastchar;
using lexlib::yylstate;
using lexlib::yyretval;
using lexlib::yysstate;

namespace {

int32_t yystate = 0;
char yyactchar = 0;

std::array<int32_t, kMatchStackSize> MatchStack;
int32_t MatchCount = 0;

// Length of yytext at each rule's latest match; 0: no usable match.
std::array<int32_t, kMaxRules + 1> RulePos{};

}  // namespace

void lexlib::yyclear() {
  lexlib::ClearBuffer();
  yysstate = 0;
  yylstate = 1;
  yylastchar = 0;
  yytext.clear();
}

namespace {

void yynew() {
  if (yylastchar != 0) yylstate = yylastchar == '\n' ? 1 : 0;
  yystate = yysstate + yylstate;
  yytext.clear();
  MatchCount = 0;
  yydone = false;
}

// Rule numbers index RulePos and the action table.
int32_t CheckedRule(const LexAutomaton& automaton, int32_t rule) {
  if (rule < 1 || rule > kMaxRules || rule > automaton.RuleCount) lexlib::fatal("too many rules");
  return rule;
}

// Records that the rules marked in [state] match yytext as scanned so far and
// stacks the state's matches, the first-listed ending on top.
void yymark(const LexAutomaton& automaton, const LexState& state) {
  int32_t length = static_cast<int32_t>(yytext.size());
  for (int32_t i = 0; i < state.MarkCount; ++i)
    RulePos[CheckedRule(automaton, automaton.Marks[state.FirstMark + i])] = length;
  for (int32_t i = state.MatchCount; i-- > 0;) {
    if (MatchCount == kMatchStackSize) lexlib::fatal("match stack overflow");
    MatchStack[MatchCount++] = CheckedRule(automaton, automaton.Matches[state.FirstMatch + i]);
  }
}

// The state that [c] leads to from [state], or -1.
int32_t NextState(const LexAutomaton& automaton, const LexState& state, char c) {
  const LexTransition* t = automaton.Transitions + state.FirstTransition;
  for (int32_t i = 0; i < state.TransitionCount; ++i)
    if (t[i].Chars.Contains(static_cast<unsigned char>(c))) return t[i].Target;
  return -1;
}

// The rule whose match ends the token, or 0. A rule's RulePos is 0 when it
// only matched the empty text or its match was used already.
int32_t yyfind() {
  while (MatchCount > 0 && RulePos[MatchStack[MatchCount - 1]] == 0) --MatchCount;
  return MatchCount > 0 ? MatchStack[MatchCount - 1] : 0;
}

}  // namespace

void yystart(int32_t state) { yysstate = state; }

void yyless(int32_t n) {
  if (n < 0) n = 0;
  for (size_t i = yytext.size(); i-- > static_cast<size_t>(n);) lexlib::unget_char(yytext[i]);
  if (static_cast<size_t>(n) < yytext.size()) yytext.truncate(static_cast<size_t>(n));
}

void ResetScanner() {
  lexlib::CloseAllInputs();
  yyclear();
  RulePos.fill(0);
  MatchCount = 0;
  yyfilename.clear();
  yylineno = 0;
}

bool lexlib::yydefault() {
  yylastchar = 0;
  const char c = get_char();
  if (c != 0) {
    yylastchar = c;
    return false;
  }
  yylstate = 1;
  if (!yywrap()) return false;
  yyclear();
  return true;
}

void lexlib::PutBackText(size_t from) {
  for (size_t i = yytext.size(); i-- > from;) unget_char(yytext[i]);
  yytext.truncate(from);
}

namespace {

// The engine over the lists: marks, match stack and transitions as listed.
int32_t RunOverLists(const LexAutomaton& automaton) {
  for (;;) {
    yynew();
    if (yystate < 0 || yystate >= automaton.StateCount) lexlib::fatal("no automaton state for start condition");
    // The state and the scanned character stay in registers while a token
    // is scanned; nothing outside the engine looks at them meanwhile.
    int32_t current = yystate;
    char scanned = yyactchar;
    for (;;) {
      const LexState& state = automaton.States[current];
      if (state.MarkCount != 0 || state.MatchCount != 0) yymark(automaton, state);
      if (state.TransitionCount == 0) break;
      scanned = lexlib::get_char();
      yytext.push_back(scanned);
      int32_t next = automaton.Next != nullptr ? automaton.Next[current * 256 + static_cast<unsigned char>(scanned)]
                                               : NextState(automaton, state, scanned);
      if (next < 0) break;
      current = next;
    }
    yystate = current;
    yyactchar = scanned;
    int32_t rule = yyfind();
    if (rule != 0) {
      yyless(RulePos[rule]);
      RulePos[rule] = 0;
      yylastchar = yytext.empty() ? 0 : yytext.back();
      if (const LexAction action = automaton.Actions[rule - 1]) action();
      if (yydone) return yyretval;
      continue;
    }
    yyless(0);
    if (yydefault()) return 0;
  }
}

// An automaton's derived tables in the form the inline engine takes them.
struct AutomatonTables {
  const LexAutomaton& Automaton;

  int32_t StateCount() const { return Automaton.StateCount; }
  int32_t Step(int32_t state, unsigned char c) const {
    const int32_t target = Automaton.Next[state * 256 + c];
    if (target < 0) return -1;
    const uint32_t info = Automaton.StateInfo[target];
    // The lists promise no bound on the matches a state stacks, so no step
    // drops its character alone: each goes the whole way, with its checks.
    return LexStep(static_cast<uint32_t>(target), info & kLexInfoRuleMask, info >> kLexInfoMatchShift & kLexInfoMatchMask);
  }
  uint32_t Info(int32_t state) const { return Automaton.StateInfo[state]; }
  bool HasAction(uint32_t rule) const { return Automaton.Actions[rule - 1] != nullptr; }
  void RunAction(uint32_t rule) const { Automaton.Actions[rule - 1](); }
};

}  // namespace

// A token may be as long as a source line: the scanned length is not limited
// to 255 characters, so long names and string literals arrive whole.
int32_t RunScanner(const LexAutomaton& automaton) {
  if (automaton.Next != nullptr && automaton.StateInfo != nullptr)
    return lexlib::RunOverDerivedTables(AutomatonTables{automaton});
  return RunOverLists(automaton);
}

}  // namespace quarn
