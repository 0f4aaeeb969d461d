// lexgen [--lists FILE] [--conditions FILE] RULES OUTPUT: builds the scanner
// automaton of a rule file and writes the tables the scanner runs on as a C++
// include file, optionally its lists (for the tests) and its start
// conditions as a header; prints the automaton's size. Each file is written
// through a temporary one, so a failed run leaves no half-written output.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "LexLib/table_layout.h"
#include "tools/generated_file.h"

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

void WriteFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  if (!quarn::tools::WriteGenerated(path, write)) throw std::runtime_error("cannot write " + path);
}

struct Paths {
  std::string Rules, Tables, Lists, Conditions;
};

int Run(const Paths& paths) {
  RuleFile file = ReadRuleFile(paths.Rules);
  if (file.Rules.size() > static_cast<size_t>(quarn::kMaxRules))
    throw std::runtime_error("more than " + std::to_string(quarn::kMaxRules) + " rules");
  Nfa nfa;
  std::vector<std::vector<int>> entries = EntrySets(file, nfa);
  std::vector<DfaState> dfa = BuildDfa(nfa, entries);
  if (dfa.size() > static_cast<size_t>(quarn::kLexMaxStates))
    throw std::runtime_error("more than " + std::to_string(quarn::kLexMaxStates) + " automaton states");

  const std::string source = std::filesystem::path(paths.Rules).filename().string();
  WriteFile(paths.Tables, [&](std::ostream& out) { WriteTables(out, file, dfa, entries.size(), source); });
  if (!paths.Lists.empty())
    WriteFile(paths.Lists, [&](std::ostream& out) { WriteListTables(out, file, dfa, source); });
  if (!paths.Conditions.empty())
    WriteFile(paths.Conditions, [&](std::ostream& out) { WriteStartConditions(out, file, source); });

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
  lexgen::Paths paths;
  std::vector<std::string> files;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lists" || arg == "--conditions") {
      if (++i >= argc) usage = true;
      else (arg == "--lists" ? paths.Lists : paths.Conditions) = argv[i];
    } else {
      files.push_back(arg);
    }
  }
  if (usage || files.size() != 2) {
    std::printf("usage: lexgen [--lists FILE] [--conditions FILE] <rule file> <output file>\n");
    return 2;
  }
  paths.Rules = files[0];
  paths.Tables = files[1];
  try {
    return lexgen::Run(paths);
  } catch (const std::exception& e) {
    std::printf("lexgen: %s\n", e.what());
    return 1;
  }
}
