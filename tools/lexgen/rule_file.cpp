/*
 * Reads a rule file line by line into a RuleFile and throws at the first fault. Each line that is
 * neither blank nor a comment goes to ReadCondition or ReadRule, which append to the same
 * RuleFile. Condition names are resolved as a rule is read, so a condition must be defined above
 * the rules that use it.
 */
#include "rule_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lexgen {

namespace {

[[noreturn]] void Fail(const std::string& path, int line, const std::string& what) {
  throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

size_t SkipBlanks(const std::string& s, size_t at) {
  while (at < s.size() && IsBlank(s[at])) ++at;
  return at;
}

// A pattern ends at the first blank outside a bracket class; a backslash
// protects the character after it.
size_t PatternEnd(const std::string& s, size_t at) {
  bool inClass = false;
  for (; at < s.size(); ++at) {
    char c = s[at];
    if (c == '\\') {
      // Steps over the protected character, so an escaped blank or bracket neither ends the
      // pattern nor opens or closes a class.
      ++at;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
      // A ']' directly after '[' does not close the class: "[] ]" is read as one pattern, blank
      // included.
      if (at + 1 < s.size() && s[at + 1] == ']') ++at;
    } else if (IsBlank(c)) {
      break;
    }
  }
  // A trailing backslash moves the position one past the end, hence the clamp.
  return at < s.size() ? at : s.size();
}

int ConditionValue(const RuleFile& file, const std::string& name) {
  for (const StartCondition& c : file.Conditions)
    if (c.Name == name) return c.Value;
  // Works as "not found" because ReadCondition rejects negative values.
  return -1;
}

void ReadCondition(RuleFile& file, const std::string& path, int line, const std::string& text) {
  std::istringstream in(text);
  std::string keyword, name;
  int value = -1;
  in >> keyword >> name >> value;
  // A missing number leaves the -1. Odd values would overlap: 2 owns entry states 2 and 3, so 3
  // cannot be a condition of its own.
  if (name.empty() || value < 0 || value % 2 != 0) Fail(path, line, "expected %condition NAME EVEN-VALUE");
  // The name becomes the C++ name sc + NAME.
  const bool identifier = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!identifier) Fail(path, line, "a start condition's name is made of letters, digits and _");
  if (ConditionValue(file, name) >= 0) Fail(path, line, "start condition " + name + " defined twice");
  file.Conditions.push_back({name, value});
}

void ReadRule(RuleFile& file, const std::string& path, int line, const std::string& text) {
  Rule rule;
  // Starts at 1 because 0 means "no rule" in NfaState::AcceptRule.
  rule.Number = static_cast<int>(file.Rules.size()) + 1;
  rule.LineInFile = line;
  size_t close = text.find('>');
  if (text[0] != '<' || close == std::string::npos) Fail(path, line, "a rule starts with <CONDITION,...>");
  // Names are not trimmed, so "<A, B>" looks up " B" with its blank and fails.
  std::stringstream names(text.substr(1, close - 1));
  for (std::string name; std::getline(names, name, ',');) {
    int value = ConditionValue(file, name);
    if (value < 0) Fail(path, line, "unknown start condition " + name);
    rule.Conditions.push_back(value);
  }
  // For "<A> a[ b]+ Act" the pattern runs from offset 4 to the blank at 10, giving "a[ b]+", and
  // the action is "Act".
  size_t begin = SkipBlanks(text, close + 1);
  size_t end = PatternEnd(text, begin);
  rule.Pattern = text.substr(begin, end - begin);
  size_t actionBegin = SkipBlanks(text, end);
  size_t actionEnd = actionBegin;
  while (actionEnd < text.size() && !IsBlank(text[actionEnd])) ++actionEnd;
  rule.Action = text.substr(actionBegin, actionEnd - actionBegin);
  if (rule.Pattern.empty() || rule.Action.empty()) Fail(path, line, "a rule needs a pattern and an action");
  if (SkipBlanks(text, actionEnd) != text.size()) Fail(path, line, "text after the action name");
  file.Rules.push_back(std::move(rule));
}

}  // namespace

RuleFile ReadRuleFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  RuleFile file;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = SkipBlanks(text, 0);
    if (first == text.size() || text[first] == '#') continue;
    // Dropping the indentation lets ReadRule test text[0] directly; the line is known not to be
    // empty here.
    text = text.substr(first);
    if (text.rfind("%condition", 0) == 0)
      ReadCondition(file, path, line, text);
    else
      ReadRule(file, path, line, text);
  }
  if (file.Rules.empty()) throw std::runtime_error(path + ": no rules");
  return file;
}

}  // namespace lexgen
