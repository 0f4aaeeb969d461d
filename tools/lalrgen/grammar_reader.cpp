/*
 * Turns the text of a grammar file into a Grammar with numbered symbols and productions.
 * GrammarLexer cuts one lexeme at a time, and GrammarReader keeps the current one in look_ while
 * it walks through declarations and rules, storing tokens, precedence levels and productions by
 * name. Build numbers everything only after the rules are read, since a rule may use a name
 * defined further down. A failure passes up as false with the error text set and ends the run.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "tools/lalrgen/grammar.h"

namespace quarn::lalrgen {

namespace {

enum class Kind { Ident, Char, Number, Directive, Separator, Colon, Bar, Semicolon, RuleNumber, Action, End };

struct Lexeme {
  Kind What = Kind::End;
  std::string Text;  // name, directive word or action text
  int Value = 0;     // character code, number or rule number
  int Line = 1;
};

// Splits the grammar file into lexemes; comments are /* ... */.
class GrammarLexer {
 public:
  explicit GrammarLexer(const std::string& text) : text_(text) {}

  // Gives the next lexeme, stamped with the line it starts on, or false with the error set.
  bool Next(Lexeme& out, std::string& error) {
    SkipBlanks();
    out = Lexeme{};
    out.Line = line_;
    // SkipBlanks cannot return an error, so it leaves one behind. This test must precede the end
    // test: an unclosed comment moves the position to the end and would otherwise pass as a normal
    // end.
    if (failed_) {
      error = failure_;
      return false;
    }
    // The lexeme still has its default kind End, so the end of the text is a success and can be
    // asked for repeatedly.
    if (pos_ >= text_.size()) return true;
    char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
      out.What = Kind::Ident;
      out.Text = text_.substr(start, pos_ - start);
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return ReadNumber(out, Kind::Number, error);
    if (c == '@') {
      ++pos_;
      return ReadNumber(out, Kind::RuleNumber, error);
    }
    if (c == '\'') return ReadChar(out, error);
    if (c == '{') return ReadAction(out, error);
    if (c == '%') {
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '%') {
        pos_ += 2;
        out.What = Kind::Separator;
        return true;
      }
      // A hyphen belongs to the word, so expect-rr is one directive. A lone % gives an empty word,
      // which the reader refuses.
      size_t start = ++pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-')) ++pos_;
      out.What = Kind::Directive;
      out.Text = text_.substr(start, pos_ - start);
      return true;
    }
    ++pos_;
    switch (c) {
      case ':': out.What = Kind::Colon; return true;
      case '|': out.What = Kind::Bar; return true;
      case ';': out.What = Kind::Semicolon; return true;
      default: break;
    }
    error = "line " + std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
    return false;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string::npos) {
          // The line count has not moved yet, so the message names the line where the comment
          // opens.
          Fail("comment not closed");
          pos_ = text_.size();
          return;
        }
        // Newlines inside the comment are counted, or later messages would name lines too low.
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  void Fail(const std::string& what) {
    if (!failed_) failure_ = "line " + std::to_string(line_) + ": " + what;
    failed_ = true;
  }

  bool ReadNumber(Lexeme& out, Kind kind, std::string& error) {
    size_t start = pos_;
    long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      // Tested after each digit, so the value never passes 327679 and cannot overflow however long
      // the number is.
      if (value > 32767) {
        error = "line " + std::to_string(line_) + ": number too large";
        return false;
      }
      ++pos_;
    }
    // Happens for an @ with no digit behind it; a plain number is entered with its first digit
    // already seen.
    if (pos_ == start) {
      error = "line " + std::to_string(line_) + ": number expected";
      return false;
    }
    out.What = kind;
    out.Value = static_cast<int>(value);
    return true;
  }

  bool ReadChar(Lexeme& out, std::string& error) {
    // Starting two places on lets the character itself be a quote.
    size_t close = text_.find('\'', pos_ + 2);
    // After a backslash the closing quote has a fixed place. In '\'' the plain search would stop
    // at the escaped quote, one place too early.
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\\' && pos_ + 3 < text_.size()) close = pos_ + 3;
    std::string bad = "line " + std::to_string(line_) + ": bad character literal";
    if (close == std::string::npos || close >= text_.size() || text_[close] != '\'') {
      error = bad;
      return false;
    }
    std::string body = text_.substr(pos_ + 1, close - pos_ - 1);
    int code = -1;
    if (body.size() == 1 && body[0] != '\\') {
      code = static_cast<unsigned char>(body[0]);
    } else if (body.size() == 2 && body[0] == '\\') {
      switch (body[1]) {
        case 'n': code = '\n'; break;
        case 't': code = '\t'; break;
        case 'r': code = '\r'; break;
        case '\\': code = '\\'; break;
        case '\'': code = '\''; break;
        case '"': code = '"'; break;
        default: break;
      }
    }
    // Refuses the -1 left by an unknown escape or a body of the wrong length, and also code 0,
    // which is the token number of $end.
    if (code <= 0 || code > 255) {
      error = bad;
      return false;
    }
    out.What = Kind::Char;
    out.Value = code;
    // The spelling keeps its quotes and becomes the terminal's name unless a declared token has
    // the same number.
    out.Text = text_.substr(pos_, close + 1 - pos_);
    pos_ = close + 1;
    return true;
  }

  bool ReadAction(Lexeme& out, std::string& error) {
    // The first closing brace ends the action, so the arguments cannot contain one.
    size_t close = text_.find('}', pos_);
    size_t newline = text_.find('\n', pos_);
    // Because an action stays on one line, the line count needs no update here.
    if (close == std::string::npos || (newline != std::string::npos && newline < close)) {
      error = "line " + std::to_string(line_) + ": an action must close on its own line";
      return false;
    }
    out.What = Kind::Action;
    out.Text = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool failed_ = false;
  std::string failure_;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A symbol as written in a rule before numbering: a name or a character.
struct RawSymbol {
  // An empty name is the mark by which later steps tell a character from a name.
  std::string Name;  // empty for a character literal
  int Char = 0;
  std::string Spelling;
};

// One alternative with its symbols still unnumbered; numbers exist only once Build has ordered the
// terminals.
struct RawProduction {
  std::string Lhs;
  std::vector<RawSymbol> Rhs;
  std::optional<RawSymbol> PrecTag;
  std::string Action;
  std::string ActionArgs;
  int Line = 0;
};

struct PrecedenceInfo {
  int Level = 0;
  Assoc Associativity = Assoc::None;
};

// Reads by recursive descent with one lexeme of look-ahead. Each reading step starts with look_ on
// its first lexeme and, on success, leaves it on the first one it did not use.
class GrammarReader {
 public:
  GrammarReader(const std::string& text, Grammar& grammar, std::string& error)
      : lexer_(text), grammar_(grammar), error_(error) {}

  bool Run() {
    if (!Advance()) return false;
    if (!ReadDeclarations()) return false;
    if (!ReadRules()) return false;
    return Build();
  }

 private:
  bool Advance() { return lexer_.Next(look_, error_); }

  // Names the line of the current lexeme, so call it before advancing past the offending one.
  bool Fail(const std::string& what) {
    error_ = "line " + std::to_string(look_.Line) + ": " + what;
    return false;
  }

  bool ReadDeclarations() {
    int level = 0;
    while (look_.What != Kind::Separator) {
      if (look_.What != Kind::Directive) return Fail("declaration or %% expected");
      std::string word = look_.Text;
      if (!Advance()) return false;
      if (word == "token") {
        if (look_.What != Kind::Ident) return Fail("token name expected");
        std::string name = look_.Text;
        if (!Advance()) return false;
        if (look_.What != Kind::Number) return Fail("token number expected after " + name);
        // 0 is taken by $end and 256 by error.
        if (look_.Value < 1 || look_.Value == 256) return Fail("token number of " + name + " is reserved");
        if (tokens_.count(name) != 0) return Fail("token " + name + " declared twice");
        tokens_[name] = look_.Value;
        if (!Advance()) return false;
      } else if (word == "left" || word == "right" || word == "nonassoc") {
        Assoc assoc = word == "left" ? Assoc::Left : word == "right" ? Assoc::Right : Assoc::NonAssoc;
        // Each line is one level: %left '+' '-' followed by %left '*' gives '+' and '-' level 1
        // and '*' level 2.
        ++level;
        bool any = false;
        while (look_.What == Kind::Ident || look_.What == Kind::Char) {
          std::string key = look_.What == Kind::Ident ? look_.Text : CharKey(look_.Value);
          // A symbol can stand in one level only; a second entry would silently replace the first.
          if (precedence_.count(key) != 0) return Fail("precedence of " + key + " declared twice");
          precedence_[key] = PrecedenceInfo{level, assoc};
          any = true;
          if (!Advance()) return false;
        }
        if (!any) return Fail("symbols expected after %" + word);
      } else if (word == "start") {
        if (look_.What != Kind::Ident) return Fail("start symbol expected");
        start_ = look_.Text;
        if (!Advance()) return false;
      } else if (word == "expect" || word == "expect-rr") {
        if (look_.What != Kind::Number) return Fail("number expected after %" + word);
        (word == "expect" ? grammar_.ExpectShiftReduce : grammar_.ExpectReduceReduce) = look_.Value;
        if (!Advance()) return false;
      } else {
        return Fail("unknown declaration %" + word);
      }
    }
    // Steps over the %% so that the rules start on their first name.
    return Advance();
  }

  // The leading quote keeps character keys apart from names, which cannot contain one. '+' becomes
  // a quote followed by 43, however the character was written.
  static std::string CharKey(int code) {
    std::string key = "'";
    key += std::to_string(code);
    return key;
  }

  // rule: LHS ':' alternative { '|' alternative } ';'
  bool ReadRules() {
    // A second %% ends the rules, and the text behind it is not read.
    while (look_.What != Kind::End && look_.What != Kind::Separator) {
      if (look_.What != Kind::Ident) return Fail("rule name expected");
      std::string lhs = look_.Text;
      if (!Advance()) return false;
      if (look_.What != Kind::Colon) return Fail("':' expected after " + lhs);
      // Each round steps over the ':' or '|' first. An alternative with no symbols is valid and
      // becomes an empty production.
      do {
        if (!Advance()) return false;
        if (!ReadAlternative(lhs)) return false;
      } while (look_.What == Kind::Bar);
      if (look_.What != Kind::Semicolon) return Fail("';' or '|' expected");
      if (!Advance()) return false;
    }
    if (raw_.empty()) return Fail("the grammar has no rules");
    return true;
  }

  // alternative: [@number] { symbol } [%prec tag] [action]
  bool ReadAlternative(const std::string& lhs) {
    RawProduction p;
    p.Lhs = lhs;
    p.Line = look_.Line;
    // Counts from 1, since production 0 will be the $accept rule. With two productions stored the
    // next is 3, and a mark of @4 on it fails.
    int number = static_cast<int>(raw_.size()) + 1;
    if (look_.What == Kind::RuleNumber) {
      if (look_.Value != number)
        return Fail("production marked @" + std::to_string(look_.Value) + " is production " + std::to_string(number));
      if (!Advance()) return false;
    }
    while (look_.What == Kind::Ident || look_.What == Kind::Char) {
      p.Rhs.push_back(Raw(look_));
      if (!Advance()) return false;
    }
    if (look_.What == Kind::Directive && look_.Text == "prec") {
      if (!Advance()) return false;
      if (look_.What != Kind::Ident && look_.What != Kind::Char) return Fail("symbol expected after %prec");
      p.PrecTag = Raw(look_);
      if (!Advance()) return false;
    }
    if (look_.What == Kind::Action) {
      std::string action = Trim(look_.Text);
      size_t open = action.find('(');
      // Without a parenthesis open is npos, and substr then takes the whole text as the name.
      p.Action = Trim(action.substr(0, open));
      if (open != std::string::npos) {
        if (action.back() != ')') return Fail("action arguments must end with ')'");
        // For "Fold(a, b)" open is 4 and the size 10, so 4 characters from position 5 are taken:
        // "a, b".
        p.ActionArgs = Trim(action.substr(open + 1, action.size() - open - 2));
      }
      // Also refuses empty braces, as an empty name is no identifier.
      if (!IsIdentifier(p.Action)) return Fail("action must be a routine name, optionally with arguments");
      if (!Advance()) return false;
    }
    raw_.push_back(std::move(p));
    return true;
  }

  static RawSymbol Raw(const Lexeme& l) {
    RawSymbol s;
    if (l.What == Kind::Ident) {
      s.Name = l.Text;
      s.Spelling = l.Text;
    } else {
      s.Char = l.Value;
      s.Spelling = l.Text;
    }
    return s;
  }

  // Gives one terminal per token number, and the first spelling stays. The index returned is that
  // in the staging list, not the final symbol number.
  int TerminalFor(int token, const std::string& spelling) {
    auto it = terminal_by_token_.find(token);
    if (it != terminal_by_token_.end()) return it->second;
    Symbol s;
    s.Name = spelling;
    s.Terminal = true;
    s.Token = token;
    int index = static_cast<int>(staged_terminals_.size());
    staged_terminals_.push_back(s);
    terminal_by_token_[token] = index;
    return index;
  }

  // Works in a fixed order: terminals, nonterminals, precedence levels, then productions, because
  // each step looks up numbers or levels set by the ones before.
  bool Build() {
    // Terminals: end of input, error, every declared token and every
    // character used; named tokens keep their declared names.
    TerminalFor(0, "$end");
    TerminalFor(256, "error");
    for (const auto& [name, token] : tokens_) {
      // Only $end, error and declared tokens are staged so far, so a hit here is a clash between
      // declared names. Characters come later and may share a declared token's number.
      if (terminal_by_token_.count(token) != 0) {
        error_ = "token number " + std::to_string(token) + " of " + name + " is used twice";
        return false;
      }
      TerminalFor(token, name);
    }
    std::map<std::string, int> rule_index;
    for (const RawProduction& p : raw_) {
      if (tokens_.count(p.Lhs) != 0 || p.Lhs == "error") {
        error_ = "line " + std::to_string(p.Line) + ": token " + p.Lhs + " cannot have rules";
        return false;
      }
      // A name already present keeps its number, so rules for a, b and again a give a 0 and b 1.
      rule_index.emplace(p.Lhs, static_cast<int>(rule_index.size()));
    }
    // Needs the complete rule index, as a symbol may have its rules further down.
    for (const RawProduction& p : raw_)
      for (const RawSymbol& s : p.Rhs) {
        if (!s.Name.empty() && s.Name != "error" && tokens_.count(s.Name) == 0 && rule_index.count(s.Name) == 0) {
          error_ = "line " + std::to_string(p.Line) + ": " + s.Name + " is neither a token nor has rules";
          return false;
        }
        // If a declared token already has this code, both become the same terminal, under the
        // declared name.
        if (s.Name.empty()) TerminalFor(s.Char, s.Spelling);
      }

    // Order the terminals by token number and renumber.
    std::vector<int> order(staged_terminals_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Token numbers are unique in the list, so the order is fully determined, and $end with token
    // 0 becomes symbol 0.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return staged_terminals_[a].Token < staged_terminals_[b].Token; });
    std::map<int, int> final_terminal;  // token -> symbol index
    grammar_.Symbols.clear();
    for (int staged : order) {
      final_terminal[staged_terminals_[staged].Token] = static_cast<int>(grammar_.Symbols.size());
      grammar_.Symbols.push_back(staged_terminals_[staged]);
    }
    grammar_.TerminalCount = static_cast<int>(grammar_.Symbols.size());
    grammar_.EndSymbol = final_terminal[0];
    grammar_.ErrorSymbol = final_terminal[256];

    std::vector<std::string> nonterminal_names(rule_index.size());
    // The map runs in alphabetical order; placing each name by its index brings back the order of
    // first rules.
    for (const auto& [name, index] : rule_index) nonterminal_names[index] = name;
    for (const std::string& name : nonterminal_names) {
      Symbol s;
      s.Name = name;
      grammar_.Symbols.push_back(s);
    }
    grammar_.AcceptSymbol = static_cast<int>(grammar_.Symbols.size());
    grammar_.Symbols.push_back(Symbol{"$accept", false, -1, 0, Assoc::None});

    // Turns a name or character into its final symbol index. The checks above have refused unknown
    // names, so the map lookups find their keys and do not insert a 0.
    auto resolve = [&](const RawSymbol& s) -> int {
      if (s.Name.empty()) return final_terminal[s.Char];
      if (s.Name == "error") return grammar_.ErrorSymbol;
      auto t = tokens_.find(s.Name);
      if (t != tokens_.end()) return final_terminal[t->second];
      return grammar_.TerminalCount + rule_index[s.Name];
    };

    // Precedence levels of terminals.
    for (const auto& [key, info] : precedence_) {
      // Stays -1 for a key that is neither a token nor a character in use. That is no error: the
      // level can still serve a %prec tag.
      int symbol = -1;
      if (key[0] == '\'') {
        auto t = final_terminal.find(std::stoi(key.substr(1)));
        if (t != final_terminal.end()) symbol = t->second;
      } else if (tokens_.count(key) != 0) {
        symbol = final_terminal[tokens_[key]];
      } else if (rule_index.count(key) != 0) {
        error_ = "nonterminal " + key + " cannot have a precedence";
        return false;
      }
      if (symbol >= 0) {
        grammar_.Symbols[symbol].Precedence = info.Level;
        grammar_.Symbols[symbol].Associativity = info.Associativity;
      }
    }

    // ReadRules has refused a grammar without rules, so a first production exists.
    std::string start = start_.empty() ? raw_.front().Lhs : start_;
    if (rule_index.count(start) == 0) {
      error_ = "start symbol " + start + " has no rules";
      return false;
    }
    grammar_.StartSymbol = grammar_.TerminalCount + rule_index[start];

    grammar_.Productions.clear();
    Production accept;
    accept.Lhs = grammar_.AcceptSymbol;
    accept.Rhs = {grammar_.StartSymbol, grammar_.EndSymbol};
    // Goes in first, so that the productions read take the numbers 1 and up, matching their @N
    // marks.
    grammar_.Productions.push_back(accept);
    for (const RawProduction& raw : raw_) {
      Production p;
      p.Lhs = resolve(RawSymbol{raw.Lhs, 0, raw.Lhs});
      for (const RawSymbol& s : raw.Rhs) p.Rhs.push_back(resolve(s));
      p.Action = raw.Action;
      p.ActionArgs = raw.ActionArgs;
      p.SourceLine = raw.Line;
      if (raw.PrecTag) {
        // Must build the key exactly as the declarations did, or the level would not be found.
        std::string key = raw.PrecTag->Name.empty() ? CharKey(raw.PrecTag->Char) : raw.PrecTag->Name;
        auto it = precedence_.find(key);
        if (it == precedence_.end()) {
          error_ = "line " + std::to_string(raw.Line) + ": %prec " + raw.PrecTag->Spelling + " has no precedence";
          return false;
        }
        p.Precedence = it->second.Level;
        p.Associativity = it->second.Associativity;
      } else {
        // Without a tag the last terminal decides, even if it has no level: the search stops there
        // and leaves 0. The terminals must have their levels by now.
        for (auto s = p.Rhs.rbegin(); s != p.Rhs.rend(); ++s)
          if (grammar_.IsTerminal(*s)) {
            p.Precedence = grammar_.Symbols[*s].Precedence;
            p.Associativity = grammar_.Symbols[*s].Associativity;
            break;
          }
      }
      grammar_.Productions.push_back(std::move(p));
    }
    return true;
  }

  GrammarLexer lexer_;
  Grammar& grammar_;
  std::string& error_;
  Lexeme look_;
  // Declared names with their token numbers; error is not entered by the reader itself, so it is
  // tested for by name.
  std::map<std::string, int> tokens_;
  std::map<std::string, PrecedenceInfo> precedence_;  // names, or "'" + code for characters
  std::string start_;
  std::vector<RawProduction> raw_;
  // Terminals in the order they were met; Build copies them to the grammar sorted by token number.
  std::vector<Symbol> staged_terminals_;
  std::map<int, int> terminal_by_token_;
};

}  // namespace

// Gives text such as "stmt : IDENTIFIER '=' expr", with an empty right side shown as a comment.
std::string Grammar::ProductionText(int production) const {
  const Production& p = Productions[production];
  std::string text = Symbols[p.Lhs].Name + " :";
  if (p.Rhs.empty()) text += " /* empty */";
  for (int s : p.Rhs) text += " " + Symbols[s].Name;
  return text;
}

bool ReadGrammar(const std::string& text, Grammar& grammar, std::string& error) {
  // Clears what an earlier read left, above all the expected conflict counts, which are set only
  // when declared. After a failure the grammar may be partly filled.
  grammar = Grammar{};
  return GrammarReader(text, grammar, error).Run();
}

}  // namespace quarn::lalrgen
