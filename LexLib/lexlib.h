#pragma once

#include <cstdint>
#include <string>

#include "LexLib/lex_text.h"

namespace quarn {

// Scanner run-time state shown in diagnostics: the file being read and the
// number of the line most recently fetched from it.
extern std::string yyfilename;
extern int32_t yylineno;

// Pushes a source file on the input stack (at most 16 open files); prints
// "Could not open " + name and returns false when it cannot.
bool OpenInput(const std::string& fileName);

// Selects the start condition for the following tokens.
void yystart(int32_t state);

// Limits of the run-time.
constexpr int32_t kMaxInputDepth = 16;
// Files opened in all between two resets. Nesting is bounded by
// kMaxInputDepth, but a file that requires itself several times would fan
// out exponentially without a bound on the total.
constexpr int32_t kMaxOpenedInputs = 1'024;
constexpr int32_t kInputBufferSize = 32'768;
constexpr int32_t kMatchStackSize = 1'024;
constexpr int32_t kMaxRules = 256;

// The tables of a deterministic scanner automaton, written by tools/lexgen.
// State s owns Marks[FirstMark .. FirstMark+MarkCount), the same for Matches
// and Transitions. Each transition is a set of 256 characters (bit c of word
// c/64) and the state it leads to; the first transition whose set holds the
// scanned character is taken. Rules are numbered from 1; Actions[r - 1] is
// the action of rule r, or nullptr when the rule only skips its text. The states sc and sc+1 are the two entry states of
// start condition sc (elsewhere in a line, at a line start). Next, when
// present, is derived from the transitions: Next[s * 256 + c] is the target
// of the first transition of s that holds c, or -1.
//
// StateInfo, when present with Next, is derived from the lists as well and
// promises that each state's matches are its marks, in the same order, and
// that every rule number lies in 1 .. RuleCount (at most kMaxRules).
// StateInfo[s] packs the first rule listed for s (0 when none), the number of
// its matches and whether it has no transitions; see the kLexInfo* masks.
// With both, the engine looks up neither the lists nor RulePos.
struct LexCharSet {
  uint64_t Words[4];
  bool Contains(unsigned char c) const { return (Words[c >> 6] >> (c & 63)) & 1; }
};

struct LexTransition {
  LexCharSet Chars;
  int32_t Target;
};

struct LexState {
  int32_t FirstMark, MarkCount;
  int32_t FirstMatch, MatchCount;
  int32_t FirstTransition, TransitionCount;
};

using LexAction = void (*)();

struct LexAutomaton {
  const LexState* States;
  int32_t StateCount;
  const int32_t* Marks;
  const int32_t* Matches;
  const LexTransition* Transitions;
  const LexAction* Actions;
  int32_t RuleCount;
  const int16_t* Next = nullptr;
  const uint32_t* StateInfo = nullptr;
};

constexpr uint32_t kLexInfoRuleMask = 0xffff;
constexpr int kLexInfoMatchShift = 16;
constexpr uint32_t kLexInfoMatchMask = 0x7fff;  // counts above are stored as this
constexpr uint32_t kLexInfoFinal = 1u << 31;    // the state has no transitions

// A step of the inline engine packs a transition with what the engine needs
// of its target: the target state, the target's first rule, the number of
// its matches (kLexStepCountMask standing for that many or more, to be looked
// up in StateInfo) and kLexStepDropsAlone when the step is a whole match of
// one character that is only skipped (the target has no transitions, its
// first rule no action, and its matches cannot overflow the match stack). No
// transition is -1.
constexpr uint32_t kLexStepTargetMask = 0x7fff;
constexpr int kLexStepRuleShift = 15;
constexpr uint32_t kLexStepRuleMask = 0x1ff;
constexpr int kLexStepCountShift = 24;
constexpr uint32_t kLexStepCountMask = 0x3f;
constexpr uint32_t kLexStepDropsAlone = 1u << 30;

constexpr int32_t LexStep(uint32_t target, uint32_t firstRule, uint32_t matchCount, bool dropsAlone = false) {
  return static_cast<int32_t>((target & kLexStepTargetMask) | (firstRule & kLexStepRuleMask) << kLexStepRuleShift |
                              (matchCount < kLexStepCountMask ? matchCount : kLexStepCountMask)
                                  << kLexStepCountShift |
                              (dropsAlone ? kLexStepDropsAlone : 0));
}

constexpr bool LexStepDropsAlone(int32_t step) {
  return (static_cast<uint32_t>(step) & (kLexStepDropsAlone | 1u << 31)) == kLexStepDropsAlone;
}

constexpr uint32_t LexStateInfo(uint32_t firstRule, uint32_t matchCount, bool final) {
  return (firstRule & kLexInfoRuleMask) |
         ((matchCount < kLexInfoMatchMask ? matchCount : kLexInfoMatchMask) << kLexInfoMatchShift) |
         (final ? kLexInfoFinal : 0);
}

// Runs [automaton] until an action sets a token; returns its number, or 0 at
// the end of all input (the scanner is then cleared). Longest match wins; on
// equal length the lower rule number. Characters that start no match are
// dropped.
int32_t RunScanner(const LexAutomaton& automaton);

// For the rules' actions: the matched text, the token to return, and the
// push-back of all but the first [n] characters of yytext.
extern LexText yytext;
namespace lexlib {
extern bool yydone;
extern int32_t yyretval;
}  // namespace lexlib
inline void yyreturn(int32_t token) {
  lexlib::yyretval = token;
  lexlib::yydone = true;
}
inline void yyreturnc(char c) { yyreturn(static_cast<unsigned char>(c)); }
void yyless(int32_t n);

// Closes every open file and clears the scanner, yyfilename and yylineno, as
// at program start (one compilation after another in the same process).
void ResetScanner();

namespace lexlib {
// Prints "LexLib: " + message on standard output and ends the process with
// exit code 1.
[[noreturn]] void fatal(const std::string& message);
}  // namespace lexlib

}  // namespace quarn
