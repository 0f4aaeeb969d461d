// lexgen RULES OUTPUT: builds the scanner automaton of a rule file and writes
// its tables as a C++ include file; prints the automaton's size.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "regex_parser.h"
#include "rule_file.h"
#include "subset_construction.h"
#include "table_writer.h"

namespace lexgen {
namespace {

// One pair of entry states per start condition value: Value (elsewhere in a
// line) and Value + 1 (at a line start). No rule here depends on the line
// start, so both start from the same rules.
std::vector<std::vector<int>> EntrySets(const RuleFile& file, Nfa& nfa) {
  int maxValue = 0;
  for (const StartCondition& c : file.Conditions) maxValue = std::max(maxValue, c.Value);
  std::vector<std::vector<int>> entries(static_cast<size_t>(maxValue) + 2);
  for (const Rule& rule : file.Rules) {
    Fragment f = ParseRegex(nfa, rule.Pattern);
    nfa.States[f.End].AcceptRule = rule.Number;
    for (int value : rule.Conditions) {
      entries[value].push_back(f.Start);
      entries[value + 1].push_back(f.Start);
    }
  }
  return entries;
}

int Run(const std::string& rulesPath, const std::string& outputPath) {
  RuleFile file = ReadRuleFile(rulesPath);
  if (file.Rules.size() > 256) throw std::runtime_error("more than 256 rules");
  Nfa nfa;
  std::vector<std::vector<int>> entries = EntrySets(file, nfa);
  std::vector<DfaState> dfa = BuildDfa(nfa, entries);
  if (dfa.size() > 32767) throw std::runtime_error("more than 32767 automaton states");

  std::ostringstream text;
  size_t slash = rulesPath.find_last_of('/');
  WriteTables(text, file, dfa, slash == std::string::npos ? rulesPath : rulesPath.substr(slash + 1));
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  out << text.str();
  if (!out.flush()) throw std::runtime_error("cannot write " + outputPath);

  size_t transitions = 0, marks = 0;
  for (const DfaState& s : dfa) {
    transitions += s.Transitions.size();
    marks += s.Marks.size();
  }
  std::printf("lexgen: %zu rules, %zu NFA states -> %zu states, %zu transitions, %zu marks and matches\n",
              file.Rules.size(), nfa.States.size(), dfa.size(), transitions, marks);
  return 0;
}

}  // namespace
}  // namespace lexgen

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: lexgen <rule file> <output file>\n");
    return 2;
  }
  try {
    return lexgen::Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::printf("lexgen: %s\n", e.what());
    return 1;
  }
}
