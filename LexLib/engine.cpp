#include <array>

#include "LexLib/lexlib.h"
#include "LexLib/scanner_state.h"

namespace quarn {

std::string yytext;

namespace {

int32_t yystate = 0;
int32_t yysstate = 0;  // start condition chosen by the actions
int32_t yylstate = 1;  // 1 when the next token starts a line
char yylastchar = 0;
char yyactchar = 0;
bool yydone = false;
int32_t yyretval = 0;

std::array<int32_t, kMatchStackSize> MatchStack;
int32_t MatchCount = 0;

// Length of yytext at each rule's latest match; 0: no usable match.
std::array<int32_t, kMaxRules + 1> RulePos{};

void yyclear() {
  lexlib::ClearBuffer();
  yysstate = 0;
  yylstate = 1;
  yylastchar = 0;
  yytext.clear();
}

void yynew() {
  if (yylastchar != 0) yylstate = yylastchar == '\n' ? 1 : 0;
  yystate = yysstate + yylstate;
  yytext.clear();
  MatchCount = 0;
  yydone = false;
}

// Records that the rules marked in [state] match yytext as scanned so far and
// stacks the state's matches, the first-listed ending on top.
// Rule numbers index RulePos and the action table.
int32_t CheckedRule(const LexAutomaton& automaton, int32_t rule) {
  if (rule < 1 || rule > kMaxRules || rule > automaton.RuleCount) lexlib::fatal("too many rules");
  return rule;
}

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

void yyreturn(int32_t token) {
  yyretval = token;
  yydone = true;
}

void yyreturnc(char c) { yyreturn(static_cast<unsigned char>(c)); }

void yyless(int32_t n) {
  if (n < 0) n = 0;
  for (size_t i = yytext.size(); i-- > static_cast<size_t>(n);) lexlib::unget_char(yytext[i]);
  if (static_cast<size_t>(n) < yytext.size()) yytext.resize(static_cast<size_t>(n));
}

void ResetScanner() {
  lexlib::CloseAllInputs();
  yyclear();
  RulePos.fill(0);
  MatchCount = 0;
  yyfilename.clear();
  yylineno = 0;
}

namespace {

// The default step, taken when no rule starts at the current character: it
// is dropped, or at the end of a file scanning goes on in the outer one.
// True when the input has ended; the scanner is then cleared.
bool yydefault() {
  yylastchar = 0;
  const char c = lexlib::get_char();
  if (c != 0) {
    yylastchar = c;
    return false;
  }
  yylstate = 1;
  if (!lexlib::yywrap()) return false;
  yyclear();
  return true;
}

// Puts yytext[from ..] back into the input, the last character first, and
// cuts yytext to [from] characters.
void PutBackText(size_t from) {
  for (size_t i = yytext.size(); i-- > from;) lexlib::unget_char(yytext[i]);
  yytext.resize(from);
}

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

// The same engine over the derived tables. Where the states' matches are
// their marks, the rule the match stack yields is the first one listed for
// the last state visited that has any, at the length scanned on reaching it
// (a match at length 0 is never taken): every entry on the stack had its
// RulePos set when it was pushed, and later marks only raise it. So only
// that rule and length are kept, and the number of stack entries for the
// overflow check. The characters are looked at in the buffer by index; the
// ones beyond the match simply stay there, which is what pushing them back
// would leave. Only when a token runs past the end of the buffer do its
// characters so far move to yytext before the next line is fetched.
int32_t RunOverDerivedTables(const LexAutomaton& automaton) {
  using lexlib::InputBuffer;
  char* const chars = InputBuffer.Chars.data();
  const int16_t* const nextState = automaton.Next;
  const uint32_t* const stateInfo = automaton.StateInfo;
  for (;;) {
    if (yylastchar != 0) yylstate = yylastchar == '\n' ? 1 : 0;
    int32_t state = yysstate + yylstate;
    if (state < 0 || state >= automaton.StateCount) lexlib::fatal("no automaton state for start condition");
    yytext.clear();
    yydone = false;

    // The text scanned so far is yytext followed by chars[segment .. at);
    // its length is at - origin.
    int32_t segment = InputBuffer.Pos;
    int32_t at = segment;
    int32_t origin = segment;
    uint32_t info = stateInfo[state];
    uint32_t stacked = info >> kLexInfoMatchShift & kLexInfoMatchMask;
    if (stacked > kMatchStackSize) lexlib::fatal("match stack overflow");
    uint32_t rule = 0;
    int32_t length = 0;
    for (;;) {
      if (at == kInputBufferSize) {
        if (info & kLexInfoFinal) break;
        yytext.append(chars + segment, static_cast<size_t>(at - segment));
        InputBuffer.Pos = kInputBufferSize;
        lexlib::FillFromFile();
        // At the end of the file the engine scans a 0, which goes back into
        // the buffer unless a transition takes it.
        if (InputBuffer.Empty()) chars[--InputBuffer.Pos] = 0;
        segment = at = InputBuffer.Pos;
        origin = segment - static_cast<int32_t>(yytext.size());
      }
      const int32_t target = nextState[state * 256 + static_cast<unsigned char>(chars[at])];
      if (target < 0) break;
      ++at;
      state = target;
      info = stateInfo[state];
      if ((info & kLexInfoRuleMask) != 0) {
        stacked += info >> kLexInfoMatchShift & kLexInfoMatchMask;
        if (stacked > kMatchStackSize) lexlib::fatal("match stack overflow");
        rule = info & kLexInfoRuleMask;
        length = at - origin;
      }
    }

    const int32_t prefix = static_cast<int32_t>(yytext.size());
    if (rule != 0) {
      const LexAction action = automaton.Actions[rule - 1];
      if (action == nullptr && prefix == 0) {
        // Nothing reads the text of a skipped match.
        InputBuffer.Pos = segment + length;
        yylastchar = chars[InputBuffer.Pos - 1];
        continue;
      }
      if (length >= prefix) {
        yytext.append(chars + segment, static_cast<size_t>(length - prefix));
        InputBuffer.Pos = segment + (length - prefix);
      } else {
        InputBuffer.Pos = segment;
        PutBackText(static_cast<size_t>(length));
      }
      yylastchar = yytext.back();
      if (action != nullptr) action();
      if (yydone) return yyretval;
      continue;
    }
    InputBuffer.Pos = segment;
    PutBackText(0);
    if (yydefault()) return 0;
  }
}

}  // namespace

// A token may be as long as a source line: the scanned length is not limited
// to 255 characters, so long names and string literals arrive whole.
int32_t RunScanner(const LexAutomaton& automaton) {
  if (automaton.Next != nullptr && automaton.StateInfo != nullptr) return RunOverDerivedTables(automaton);
  return RunOverLists(automaton);
}

}  // namespace quarn
