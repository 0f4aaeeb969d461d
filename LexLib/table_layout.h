#pragma once

#include <cstdint>

// The tables of a deterministic scanner automaton, as tools/lexgen writes
// them and the LexLib engines read them. lexgen builds every entry with the
// helpers below, so the layout is defined here alone.
namespace quarn {

// Limits the tables are built for: the match stack of the engine (a state's
// matches are stacked while a token is scanned) and the rule numbers.
constexpr int32_t kMatchStackSize = 1'024;
constexpr int32_t kMaxRules = 256;

// The lists. State s owns Marks[FirstMark .. FirstMark+MarkCount), the same
// for Matches and Transitions. Each transition is a set of 256 characters
// (bit c of word c/64) and the state it leads to; the first transition whose
// set holds the scanned character is taken. Rules are numbered from 1;
// Actions[r - 1] is the action of rule r, or nullptr when the rule only
// skips its text. The states sc and sc+1 are the two entry states of start
// condition sc (elsewhere in a line, at a line start). Next, when present,
// is derived from the transitions: Next[s * 256 + c] is the target of the
// first transition of s that holds c, or -1.
//
// StateInfo, when present with Next, is derived from the lists as well and
// promises that each state's matches are its marks, in the same order, and
// that every rule number lies in 1 .. RuleCount (at most kMaxRules).
// StateInfo[s] is LexStateInfo(first rule listed for s or 0, the number of
// its matches, whether it has no transitions). With both, the engine looks
// up neither the lists nor RulePos.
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

// A state's summary: its first rule in the low 16 bits, the number of its
// matches above (counts from kLexInfoMatchMask up are stored as that), and
// kLexInfoFinal when it has no transitions.
constexpr uint32_t kLexInfoRuleMask = 0xffff;
constexpr int kLexInfoMatchShift = 16;
constexpr uint32_t kLexInfoMatchMask = 0x7fff;
constexpr uint32_t kLexInfoFinal = 1u << 31;

constexpr uint32_t LexStateInfo(uint32_t firstRule, uint32_t matchCount, bool final) {
  return (firstRule & kLexInfoRuleMask) |
         ((matchCount < kLexInfoMatchMask ? matchCount : kLexInfoMatchMask) << kLexInfoMatchShift) |
         (final ? kLexInfoFinal : 0);
}

// A step of the inline engine (LexLib/derived_engine.h) packs a transition
// with what the engine needs of its target: the target state, the target's
// first rule, the number of its matches (kLexStepCountMask standing for that
// many or more, to be looked up in StateInfo) and kLexStepDropsAlone when the
// step is a whole match of one character that is only skipped (the target
// has no transitions, its first rule no action, and its matches cannot
// overflow the match stack). No transition is kLexNoStep.
constexpr uint32_t kLexStepTargetMask = 0x7fff;
constexpr int kLexStepRuleShift = 15;
constexpr uint32_t kLexStepRuleMask = 0x1ff;
constexpr int kLexStepCountShift = 24;
constexpr uint32_t kLexStepCountMask = 0x3f;
constexpr uint32_t kLexStepDropsAlone = 1u << 30;
constexpr int32_t kLexNoStep = -1;

// The states a step can name and the rules it can carry.
constexpr int32_t kLexMaxStates = kLexStepTargetMask + 1;
static_assert(kMaxRules <= kLexStepRuleMask && kMaxRules <= kLexInfoRuleMask, "every rule fits a step and a summary");

constexpr int32_t LexStep(uint32_t target, uint32_t firstRule, uint32_t matchCount, bool dropsAlone = false) {
  return static_cast<int32_t>((target & kLexStepTargetMask) | (firstRule & kLexStepRuleMask) << kLexStepRuleShift |
                              (matchCount < kLexStepCountMask ? matchCount : kLexStepCountMask)
                                  << kLexStepCountShift |
                              (dropsAlone ? kLexStepDropsAlone : 0));
}

constexpr bool LexStepDropsAlone(int32_t step) {
  return (static_cast<uint32_t>(step) & (kLexStepDropsAlone | 1u << 31)) == kLexStepDropsAlone;
}

}  // namespace quarn
