/*
 * Formats compiler diagnostics and picks advice for habits carried over from C. A diagnostic is
 * matched by its exact message first, then by the token it stopped at and the source line it
 * names; a few checks scan the source itself. These scans are plain text passes, not a parse, so
 * they also work on source that does not compile. One SourceLines object serves all the
 * diagnostics of a file.
 */
#include "runner/hints.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quarn/ascii_case.h"

namespace quarn::runner {

namespace {

std::string Printable(std::string_view text) {
  std::string shown;
  // Read as unsigned: where char is signed, byte 0xE9 would be negative and print as FFFFFFE9.
  for (unsigned char c : text) {
    if (c == '\t') {
      shown += "\\t";
    } else if (c < 32 || c > 126) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether [c] stands between double quotes on [line], where the scanner has
// it as a character of a string literal.
bool InsideString(std::string_view line, char c) {
  // Each quote flips the state, so the slash counts as inside in a + "/" but not in a / "b".
  bool inString = false;
  for (char here : line) {
    if (here == '"')
      inString = !inString;
    else if (inString && here == c)
      return true;
  }
  return false;
}

bool IsTypeKeyword(std::string_view word) {
  static const char* const kTypes[] = {"void", "bool", "int", "float", "string", "external"};
  for (const char* type : kTypes)
    if (SameIgnoringAsciiCase(word, type)) return true;
  return false;
}

// How many blocks are open at the start of line [number]: the braces of the
// lines before it, outside strings and comments.
int DepthAtLine(std::string_view source, int number) {
  int depth = 0;
  int line = 1;
  bool inString = false;
  bool inComment = false;
  // Stops on reaching the wanted line, so braces on that line itself do not count.
  for (size_t i = 0; i < source.size() && line < number; ++i) {
    const char c = source[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (inComment) {
      if (c == '*' && i + 1 < source.size() && source[i + 1] == '/') inComment = false, ++i;
    } else if (inString) {
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      inComment = true, ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && depth > 0) {
      // Reached only above zero, so a surplus closing brace cannot push later depths below it.
      --depth;
    }
  }
  return depth;
}

// The line after [from] on which [name] is defined as a function ("TYPE
// name("), or 0.
int DefinitionBelow(std::string_view source, const std::string& name, int from) {
  int line = 1;
  size_t start = 0;
  // The bound includes the size itself, so text after the last newline is visited even when empty;
  // start then passes the size and ends the loop.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    const std::string_view text = source.substr(start, end - start);
    if (line > from) {
      for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        // A longer identifier is no match: a search for mod skips fmod( here and mod2( below.
        if (at > 0 && IsNameChar(text[at - 1])) continue;
        size_t after = at + name.size();
        if (after < text.size() && IsNameChar(text[after])) continue;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
        if (after >= text.size() || text[after] != '(') continue;
        // The word before the name must be a type.
        size_t wordEnd = at;
        while (wordEnd > 0 && (text[wordEnd - 1] == ' ' || text[wordEnd - 1] == '\t')) --wordEnd;
        size_t wordStart = wordEnd;
        while (wordStart > 0 && IsNameChar(text[wordStart - 1])) --wordStart;
        // For "int mod (int a" the word before the name is int, so the line is returned; in "x =
        // mod(a, b)" no word stands there.
        if (wordStart < wordEnd && IsTypeKeyword(text.substr(wordStart, wordEnd - wordStart))) return line;
      }
    }
    start = end + 1;
    ++line;
  }
  return 0;
}

constexpr const char* kStepHint = "Quarn has no ++, --, += or -=: write i = i + 1";

// Searches the raw line, strings included, so callers also require a token or message that fits.
bool HasStepOperator(std::string_view line) {
  for (const char* op : {"++", "--", "+=", "-="})
    if (line.find(op) != std::string_view::npos) return true;
  return false;
}

// Depends on the compiler's exact wording; if that changes, the token in the formatted line and
// the token-based hints both disappear.
bool IsSyntaxError(const Diagnostic& d) { return d.Message == "syntax error"; }

// The token selects the case; where it could have several causes, the line or the block depth must
// confirm one. The empty token at the end of the input matches none.
std::string SyntaxHint(const Diagnostic& d, std::string_view line, std::string_view source) {
  const std::string& near = d.Near;
  if (near == "!") return "Quarn has no != and no !: write (a < b) || (a > b), or test a == b and swap the branches";
  if (SameIgnoringAsciiCase(near, "while"))
    return "Quarn has no while loop: for (; cond ;) body tests after the body, so write "
           "if (cond) for (; cond ;) body";
  if (near == "/" && line.find("//") != std::string_view::npos && !InsideString(line, '/'))
    return "Quarn has only /* ... */ comments: // is two divisions";
  if ((near == "+" || near == "-" || near == "=") && HasStepOperator(line)) return kStepHint;
  // At depth 0 the line starts outside every block, where advice about a block's declarations
  // would not fit.
  if (IsTypeKeyword(near) && DepthAtLine(source, d.Line) > 0)
    return "a block declares all its variables before its first statement: move this declaration up";
  if (near == "\t")
    return "a string cannot hold a tab: join it from pieces, \"a\" + chr(9) + \"b\", with the standard "
           "string chr(int code);";
  // Without the cast, a signed char holding byte 0xE9 would be negative and fail the test.
  if (near.size() == 1 && static_cast<unsigned char>(near[0]) > 126)
    return "a string holds only the ASCII characters from space to ~: join other bytes with the standard "
           "string chr(int code);";
  // Several of these are ordinary tokens outside a string, so the quotes on the line decide. For #
  // the hint names chr(35).
  if (near.size() == 1 && std::string_view("#$%@\\^{}&").find(near[0]) != std::string_view::npos &&
      InsideString(line, near[0]))
    return "a string cannot hold " + near + " (nor # $ % @ \\ ^ { } or a single &): join it with chr(" +
           std::to_string(static_cast<unsigned char>(near[0])) + ") from the standard string chr(int code);";
  return {};
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& diagnostic) {
  std::string text = diagnostic.File;
  if (diagnostic.Line > 0) text += ":" + std::to_string(diagnostic.Line);
  text += ": " + diagnostic.Message;
  if (IsSyntaxError(diagnostic))
    text += diagnostic.Near.empty() ? " at the end of the input" : " near '" + Printable(diagnostic.Near) + "'";
  return text;
}

SourceLines::SourceLines(std::string text) : text_(std::move(text)) {
  starts_.push_back(0);
  for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1)) starts_.push_back(at + 1);
}

// The result points into text_ and must not outlive this object.
std::string_view SourceLines::Line(int number) const {
  if (number < 1 || static_cast<size_t>(number) > starts_.size()) return {};
  const size_t start = starts_[static_cast<size_t>(number) - 1];
  const size_t end =
      static_cast<size_t>(number) < starts_.size() ? starts_[static_cast<size_t>(number)] - 1 : text_.size();
  std::string_view line(text_.data() + start, end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// A diagnostic without a line gets an empty line here, which fails the line tests, but the search
// for a function definition then covers the whole source.
std::string HintFor(const Diagnostic& diagnostic, const SourceLines& lines) {
  const std::string_view source = lines.Text();
  const std::string_view line = lines.Line(diagnostic.Line);
  if (IsSyntaxError(diagnostic)) return SyntaxHint(diagnostic, line, source);

  const std::string& message = diagnostic.Message;
  if (message == "undeclared identifier \"\"") {
    // Tested before the step operators, so a loop header with both i <= n and i++ gets the advice
    // on <=.
    if (line.find("<=") != std::string_view::npos)
      return "less-or-equal is written =< in Quarn: a <= b reads as a < (= b)";
    if (HasStepOperator(line)) return kStepHint;
    return {};
  }
  constexpr std::string_view kUndefined = "undefined function ";
  if (message.starts_with(kUndefined)) {
    const std::string name = message.substr(kUndefined.size());
    const int below = DefinitionBelow(source, name, diagnostic.Line);
    if (below > 0)
      return name + " is defined further down, on line " + std::to_string(below) +
             ": a function calls only itself and the functions above it, so move " + name + " up";
    return {};
  }
  if ((message == "missing operand of '+'" || message == "missing operand of '-'") && HasStepOperator(line))
    return kStepHint;
  if (message == "remainder needs constant operands")
    return "% works only on constants: declare int mod(int a, int b); and write mod(a, b)";
  return {};
}

}  // namespace quarn::runner
