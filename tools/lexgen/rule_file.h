#pragma once

#include <string>
#include <vector>

namespace lexgen {

struct StartCondition {
  std::string Name;
  int Value;  // even; its automaton entry states are Value and Value + 1
};

struct Rule {
  int Number;  // from 1, in file order: the lower number wins a tie
  int LineInFile;
  std::vector<int> Conditions;  // values of the start conditions it is active in
  std::string Pattern;
  std::string Action;  // name of the action function; "-" for none
};

struct RuleFile {
  std::vector<StartCondition> Conditions;
  std::vector<Rule> Rules;
};

// Reads a rule file; throws std::runtime_error naming the file and line.
//   # comment
//   %condition NAME VALUE
//   <NAME,NAME> pattern action     (action "-": the text is skipped)
RuleFile ReadRuleFile(const std::string& path);

}  // namespace lexgen
