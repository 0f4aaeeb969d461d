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

// Where a scan stands: the text scanned so far is yytext followed by
// Chars[Segment .. At); its length is At - Origin, and the length of the
// match found so far, of rule Rule (0: none), is MatchEnd - Origin. Entry is
// the state the scan started in.
template <class Tables>
struct ScanCursor {
  // The length from which a scan could have stacked too many matches.
  static constexpr bool kBounded = requires { Tables::kMostMatches; };
  static constexpr int64_t kLongScan = [] {
    if constexpr (kBounded)
      return Tables::kMostMatches == 0 ? INT64_MAX : int64_t{kMatchStackSize} / Tables::kMostMatches;
    else
      return INT64_MAX;
  }();

  char* const Chars;
  int32_t At;
  int32_t Entry;
  int32_t Segment = At;
  int32_t Origin = At;
  int32_t MatchEnd = At;
  uint32_t Rule = 0;
  // The matches stacked, counted only by tables without a bound.
  uint32_t Stacked = 0;

  bool AtEnd() const { return At == kInputBufferSize; }
  // A match of [rule] ends at At.
  void Accept(uint32_t rule) {
    Rule = rule;
    MatchEnd = At;
  }
  // A new token starts at At, in [entry].
  void Restart(int32_t entry) {
    Segment = Origin = MatchEnd = At;
    Entry = entry;
  }

  // Whether the matches stacked for the text scanned so far overflow.
  bool Overflows(const Tables& tables) const {
    if constexpr (kBounded)
      return At - Origin >= kLongScan &&
             LongScanOverflows(tables, Entry, std::string_view(Chars + Segment, static_cast<size_t>(At - Segment)));
    else
      return Stacked > kMatchStackSize;
  }

  // At the end of the buffer in a state with transitions: the text so far
  // moves to yytext and the next line is fetched. At the end of the file
  // the engine scans a 0, which goes back into the buffer unless a
  // transition takes it.
  [[gnu::always_inline]] void Refill(const Tables& tables) {
    if (Overflows(tables)) fatal("match stack overflow");
    yytext.append(Chars + Segment, static_cast<size_t>(At - Segment));
    InputBuffer.Pos = kInputBufferSize;
    FillFromFile();
    if (InputBuffer.Empty()) Chars[--InputBuffer.Pos] = 0;
    Segment = At = InputBuffer.Pos;
    const int32_t moved = Segment - static_cast<int32_t>(yytext.size()) - Origin;
    Origin += moved;
    MatchEnd += moved;
  }
};

// Ends the token a scan has stopped at: takes its match, or drops a
// character when there is none. Returns what the scanner returns, the
// token an action has set or 0 at the end of all input, or kScanOn.
constexpr int32_t kScanOn = -1;
template <class Tables>
[[gnu::always_inline]] inline int32_t FinishToken(const Tables& tables, ScanCursor<Tables>& scan) {
  if (scan.Overflows(tables)) fatal("match stack overflow");
  char* const chars = scan.Chars;
  const int32_t segment = scan.Segment;
  const int32_t prefix = static_cast<int32_t>(yytext.size());
  if (const uint32_t rule = scan.Rule) {
    const int32_t length = scan.MatchEnd - scan.Origin;
    const bool hasAction = tables.HasAction(rule);
    if (!hasAction && prefix == 0) {
      // Nothing reads the text of a skipped match.
      InputBuffer.Pos = segment + length;
      yylastchar = chars[InputBuffer.Pos - 1];
      return kScanOn;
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
    return yydone ? yyretval : kScanOn;
  }
  InputBuffer.Pos = segment;
  PutBackText(0);
  return yydefault() ? 0 : kScanOn;
}

template <class Tables>
int32_t RunOverDerivedTables(const Tables& tables) {
  using Cursor = ScanCursor<Tables>;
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

    Cursor scan{chars, at, state};
    if constexpr (!Cursor::kBounded) scan.Stacked = tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
    for (;;) {
      if (scan.AtEnd()) {
        if (tables.Info(state) & kLexInfoFinal) break;
        scan.Refill(tables);
      }
      const int32_t step = tables.Step(state, static_cast<unsigned char>(chars[scan.At]));
      if (step < 0) break;
      ++scan.At;
      state = static_cast<int32_t>(step & kLexStepTargetMask);
      if (const uint32_t firstRule = static_cast<uint32_t>(step) >> kLexStepRuleShift & kLexStepRuleMask) {
        if constexpr (!Cursor::kBounded) {
          uint32_t matches = static_cast<uint32_t>(step) >> kLexStepCountShift & kLexStepCountMask;
          if (matches == kLexStepCountMask) [[unlikely]]
            matches = tables.Info(state) >> kLexInfoMatchShift & kLexInfoMatchMask;
          scan.Stacked += matches;
        }
        scan.Accept(firstRule);
      }
    }
    if (const int32_t token = FinishToken(tables, scan); token != kScanOn) return token;
  }
}

// The engine over tables that also hold their automaton as code: a static
// Walk(cursor) that runs it from cursor.Entry, one of the kEntryStates entry
// states, to where the token stops, with the steps, matches and refills of
// the loop above, and the blanks between tokens dropped where a token
// starts; it ends the token with FinishToken, where the rule is often known. A start condition without both its entry states there (an odd or
// unknown one) is left to the loop above, which scans alike.
template <class Tables>
int32_t RunDirectCoded(const Tables& tables) {
  static_assert(ScanCursor<Tables>::kBounded, "the automaton as code keeps no match count");
  char* const chars = InputBuffer.Chars.data();
  for (;;) {
    if (yylastchar != 0) yylstate = yylastchar == '\n' ? 1 : 0;
    const int32_t state = yysstate + yylstate;
    if ((yysstate & 1) != 0 || static_cast<uint32_t>(state) >= static_cast<uint32_t>(Tables::kEntryStates))
      return RunOverDerivedTables(tables);
    yytext.clear();
    yydone = false;
    ScanCursor<Tables> scan{chars, InputBuffer.Pos, state};
    if (const int32_t token = Tables::Walk(scan); token != kScanOn) return token;
  }
}

}  // namespace quarn::lexlib
