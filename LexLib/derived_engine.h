#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LexLib/lexlib.h"
#include "LexLib/scanner_state.h"

namespace quarn::lexlib {

// The matching engine over an automaton's derived tables (Next and
// StateInfo), inline so that a scanner with constant tables gets its table
// lookups and actions compiled in. [tables] offers StateCount(), Step(s, c)
// (the transition of s on c as LexStep packs it, or -1), Info(s),
// HasAction(rule) and RunAction(rule).
//
// Where the states' matches are their marks, the rule the match stack yields
// is the first one listed for the last state visited that has any, at the
// length scanned on reaching it (a match at length 0 is never taken): every
// entry on the stack had its RulePos set when it was pushed, and later marks
// only raise it. So only that rule and length are kept, and the number of
// stack entries for the overflow check. The characters are looked at in the
// buffer by index; the ones beyond the match simply stay there, which is
// what pushing them back would leave. Only when a token runs past the end of
// the buffer do its characters so far move to yytext before the next line is
// fetched.
//
// A step marked kLexStepDropsAlone is a whole match of one character that
// is only skipped, so a run of them, blanks between tokens, is passed over
// where a token starts, each leaving the state a new token would start in.
//
// The match stack is checked only before a line is fetched and when the scan
// stops: nothing in between can be seen from outside. Tables that promise a
// bound, kMostMatches, on the matches any one state stacks need no count
// while a token is short, since the stack holds at most the bound for each
// state visited; only a token long enough to reach the limit is walked once
// more to count its matches exactly. Other tables count them at every step.

// The matches stacked by the states a scan from [entry] over [text] visits,
// the entry's own included.
template <class Tables>
uint32_t CountMatches(const Tables& tables, int32_t entry, std::string_view text) {
  int32_t state = entry;
  uint32_t stacked = tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
  for (const char c : text) {
    const int32_t step = tables.Step(state, static_cast<unsigned char>(c));
    if (step < 0) break;
    state = static_cast<int32_t>(step & kLexStepTargetMask);
    if (static_cast<uint32_t>(step) >> kLexStepRuleShift & kLexStepRuleMask)
      stacked += tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
  }
  return stacked;
}

// Whether the matches of a long token overflow the stack: the text scanned
// so far is yytext followed by [rest].
template <class Tables>
[[gnu::noinline]] bool LongScanOverflows(const Tables& tables, int32_t entry, std::string_view rest) {
  std::string scanned{std::string_view(yytext)};
  scanned.append(rest);
  return CountMatches(tables, entry, scanned) > kMatchStackSize;
}

template <class Tables>
int32_t RunOverDerivedTables(const Tables& tables) {
  constexpr bool kBounded = requires { Tables::kMostMatches; };
  // The length from which a scan could have stacked too many matches.
  constexpr int64_t kLongScan = [] {
    if constexpr (kBounded)
      return Tables::kMostMatches == 0 ? INT64_MAX : int64_t{kMatchStackSize} / Tables::kMostMatches;
    else
      return INT64_MAX;
  }();
  char* const chars = InputBuffer.Chars.data();
  for (;;) {
    if (yylastchar != 0) yylstate = yylastchar == '\n' ? 1 : 0;
    int32_t state = yysstate + yylstate;
    if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(tables.StateCount()))
      fatal("no automaton state for start condition");
    yytext.clear();
    yydone = false;

    // Both entry states of the condition exist, or the run is left to the
    // general path, which checks each token's state.
    int32_t at = InputBuffer.Pos;
    const int32_t condition = yysstate;
    if (at != kInputBufferSize && static_cast<uint32_t>(condition) + 1 < static_cast<uint32_t>(tables.StateCount()) &&
        LexStepDropsAlone(tables.Step(state, static_cast<unsigned char>(chars[at])))) {
      int32_t lineStart = yylstate;
      char last;
      do {
        last = chars[at++];
        if (last != 0) lineStart = last == '\n' ? 1 : 0;
        state = condition + lineStart;
      } while (at != kInputBufferSize && LexStepDropsAlone(tables.Step(state, static_cast<unsigned char>(chars[at]))));
      yylstate = lineStart;
      InputBuffer.Pos = at;
      yylastchar = last;
    }

    // The text scanned so far is yytext followed by chars[segment .. at);
    // its length is at - origin, and the match's is matchEnd - origin.
    int32_t segment = at;
    int32_t origin = segment;
    int32_t matchEnd = segment;
    const int32_t entry = state;
    uint32_t stacked = kBounded ? 0 : tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
    uint32_t rule = 0;
    // Whether the matches stacked for the text scanned so far overflow.
    auto overflows = [&] {
      if constexpr (kBounded)
        return at - origin >= kLongScan &&
               LongScanOverflows(tables, entry, std::string_view(chars + segment, static_cast<size_t>(at - segment)));
      else
        return stacked > kMatchStackSize;
    };
    for (;;) {
      if (at == kInputBufferSize) {
        if (tables.Info(state) & kLexInfoFinal) break;
        if (overflows()) fatal("match stack overflow");
        yytext.append(chars + segment, static_cast<size_t>(at - segment));
        InputBuffer.Pos = kInputBufferSize;
        FillFromFile();
        // At the end of the file the engine scans a 0, which goes back into
        // the buffer unless a transition takes it.
        if (InputBuffer.Empty()) chars[--InputBuffer.Pos] = 0;
        segment = at = InputBuffer.Pos;
        const int32_t moved = segment - static_cast<int32_t>(yytext.size()) - origin;
        origin += moved;
        matchEnd += moved;
      }
      const int32_t step = tables.Step(state, static_cast<unsigned char>(chars[at]));
      if (step < 0) break;
      ++at;
      state = static_cast<int32_t>(step & kLexStepTargetMask);
      if (const uint32_t firstRule = static_cast<uint32_t>(step) >> kLexStepRuleShift & kLexStepRuleMask) {
        if constexpr (!kBounded) {
          uint32_t matches = static_cast<uint32_t>(step) >> kLexStepCountShift & kLexStepCountMask;
          if (matches == kLexStepCountMask) [[unlikely]]
            matches = tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
          stacked += matches;
        }
        rule = firstRule;
        matchEnd = at;
      }
    }
    if (overflows()) fatal("match stack overflow");

    const int32_t prefix = static_cast<int32_t>(yytext.size());
    if (rule != 0) {
      const int32_t length = matchEnd - origin;
      const bool hasAction = tables.HasAction(rule);
      if (!hasAction && prefix == 0) {
        // Nothing reads the text of a skipped match.
        InputBuffer.Pos = segment + length;
        yylastchar = chars[InputBuffer.Pos - 1];
        continue;
      }
      if (prefix == 0) {
        // The last character is taken from the buffer: a load from yytext
        // would wait for the copy just stored there.
        yytext.assign_padded(chars + segment, static_cast<size_t>(length));
        InputBuffer.Pos = segment + length;
        yylastchar = chars[segment + length - 1];
      } else {
        if (length >= prefix) {
          yytext.append(chars + segment, static_cast<size_t>(length - prefix));
          InputBuffer.Pos = segment + (length - prefix);
        } else {
          InputBuffer.Pos = segment;
          PutBackText(static_cast<size_t>(length));
        }
        yylastchar = yytext.back();
      }
      if (hasAction) tables.RunAction(rule);
      if (yydone) return yyretval;
      continue;
    }
    InputBuffer.Pos = segment;
    PutBackText(0);
    if (yydefault()) return 0;
  }
}

}  // namespace quarn::lexlib
