/*
 * Turns a pattern into NFA states by recursive descent. Alternation calls Sequence, Sequence calls
 * Repeated and Repeated calls Atom, which re-enters Alternation for a group. They share the read
 * position at_ and append states to the caller's Nfa, each returning a fragment whose start and
 * end the level above joins with empty moves. A malformed pattern throws, and the states added
 * before that stay in the Nfa.
 */
#include "regex_parser.h"

#include <stdexcept>

namespace lexgen {

namespace {

// Bounds the recursion through Atom and Alternation: 64 nested groups parse, the 65th '(' fails.
constexpr int kMaxGroupDepth = 64;

CharSet AnyButNewline() {
  CharSet set;
  set.set();
  set.reset(0);
  set.reset('\n');
  return set;
}

class RegexParser {
 public:
  RegexParser(Nfa& nfa, const std::string& pattern) : nfa_(nfa), text_(pattern) {}

  Fragment Parse() {
    Fragment whole = Alternation(0);
    // Alternation returns early only at a ')' that no open group claims, as in "a)", so leftover
    // text means exactly that.
    if (at_ != text_.size()) Fail("unexpected ')'");
    return whole;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("pattern " + text_ + ": " + what + " at column " + std::to_string(at_ + 1));
  }

  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }

  Fragment Edge(const CharSet& set) {
    // Braced initializers run left to right, so Start is numbered before End. States are reached
    // by index because AddState can reallocate the vector.
    Fragment f{nfa_.AddState(), nfa_.AddState()};
    nfa_.States[f.Start].Chars = set;
    nfa_.States[f.Start].CharTarget = f.End;
    return f;
  }

  void Link(int from, int to) { nfa_.States[from].Empty.push_back(to); }

  // alternation -> sequence ('|' sequence)*
  Fragment Alternation(int depth) {
    Fragment first = Sequence(depth);
    // A lone alternative needs no extra states. Otherwise one new pair serves all branches:
    // "a|b|c" takes 3 * 2 + 2 = 8 states.
    if (AtEnd() || Peek() != '|') return first;
    Fragment all{nfa_.AddState(), nfa_.AddState()};
    Link(all.Start, first.Start);
    Link(first.End, all.End);
    while (!AtEnd() && Peek() == '|') {
      ++at_;
      Fragment next = Sequence(depth);
      Link(all.Start, next.Start);
      Link(next.End, all.End);
    }
    return all;
  }

  // sequence -> repeated+
  Fragment Sequence(int depth) {
    if (AtEnd() || Peek() == '|' || Peek() == ')') Fail("empty expression");
    Fragment seq = Repeated(depth);
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
      Fragment next = Repeated(depth);
      Link(seq.End, next.Start);
      seq.End = next.End;
    }
    return seq;
  }

  // repeated -> atom ('*' | '+' | '?')*
  Fragment Repeated(int depth) {
    Fragment f = Atom(depth);
    while (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?')) {
      char op = text_[at_++];
      Fragment wrapped{nfa_.AddState(), nfa_.AddState()};
      Link(wrapped.Start, f.Start);
      Link(f.End, wrapped.End);
      // '?' adds only this bypass, '+' only the loop back below, and '*' both. Operators stack, so
      // "a+?" is an optional "a+", not a lazy match.
      if (op != '+') Link(wrapped.Start, wrapped.End);
      if (op != '?') Link(f.End, f.Start);
      f = wrapped;
    }
    return f;
  }

  // atom -> '(' alternation ')' | '[' class ']' | '.' | escape | character
  Fragment Atom(int depth) {
    char c = text_[at_++];
    switch (c) {
      case '(': {
        if (depth == kMaxGroupDepth) Fail("groups nested too deep");
        Fragment inner = Alternation(depth + 1);
        if (AtEnd() || Peek() != ')') Fail("missing ')'");
        ++at_;
        return inner;
      }
      case '[':
        return Edge(Class());
      case '.':
        return Edge(AnyButNewline());
      case '*':
      case '+':
      case '?':
        Fail(std::string("nothing to repeat before ") + c);
      case '\\': {
        CharSet set;
        set.set(Escape());
        return Edge(set);
      }
      default: {
        CharSet set;
        set.set(static_cast<unsigned char>(c));
        return Edge(set);
      }
    }
  }

  // The character of the escape after a backslash.
  unsigned char Escape() {
    if (AtEnd()) Fail("pattern ends in a backslash");
    char c = text_[at_++];
    switch (c) {
      case 'n': return '\n';
      case 't': return '\t';
      case 'r': return '\r';
      case 'x': {
        if (at_ + 2 > text_.size()) Fail("\\x needs two hex digits");
        size_t used = 0;
        int value = std::stoi(text_.substr(at_, 2), &used, 16);
        if (used != 2) Fail("\\x needs two hex digits");
        at_ += 2;
        return static_cast<unsigned char>(value);
      }
      // Any other character stands for itself, which is how \. or \] loses its special meaning.
      default: return static_cast<unsigned char>(c);
    }
  }

  // class -> '^'? (character | character '-' character)+ ']'
  CharSet Class() {
    bool negate = !AtEnd() && Peek() == '^';
    if (negate) ++at_;
    CharSet set;
    bool first = true;
    // A ']' in first place is a member, so "[]a]" holds ']' and 'a'.
    while (!AtEnd() && (Peek() != ']' || first)) {
      unsigned char low = ClassChar();
      unsigned char high = low;
      // A '-' right before the closing ']' is left for the next round as a plain member: "[a-]"
      // holds 'a' and '-'.
      if (at_ + 1 < text_.size() && Peek() == '-' && text_[at_ + 1] != ']') {
        ++at_;
        high = ClassChar();
        if (high < low) Fail("range out of order");
      }
      // The counter is an int because an unsigned char could never exceed a high of 255, and the
      // loop would not end.
      for (int ch = low; ch <= high; ++ch) set.set(ch);
      first = false;
    }
    if (AtEnd()) Fail("missing ']'");
    ++at_;
    if (negate) {
      // Like '.', a negated class leaves out NUL and newline, even when neither is listed.
      set.flip();
      set.reset(0);
      set.reset('\n');
    }
    return set;
  }

  unsigned char ClassChar() {
    char c = text_[at_++];
    return c == '\\' ? Escape() : static_cast<unsigned char>(c);
  }

  Nfa& nfa_;
  // Only a reference, so the pattern must outlive the parser.
  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

Fragment ParseRegex(Nfa& nfa, const std::string& pattern) {
  if (pattern.empty()) throw std::runtime_error("empty pattern");
  return RegexParser(nfa, pattern).Parse();
}

}  // namespace lexgen
