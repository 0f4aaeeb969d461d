#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rule_file.h"
#include "subset_construction.h"

namespace lexgen {

// Writes the automaton as a C++ include file: the tables as LexLib's
// LexAutomaton, with the actions taken from namespace quarn::lexer_actions.
void WriteTables(std::ostream& out, const RuleFile& rules, const std::vector<DfaState>& dfa,
                 const std::string& sourceName);

}  // namespace lexgen
