#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rule_file.h"
#include "subset_construction.h"

namespace lexgen {

// The tables the compiler's scanner runs on, as a C++ include file: the
// declarations of the rules' actions (namespace quarn::lexer_actions, which
// the scanner defines), the steps and state summaries of
// LexLib/table_layout.h over classes of characters, and the DerivedTables
// that LexLib/derived_engine.h takes, with the actions called directly and
// the automaton as code. States 0 .. entryStates-1 are the entry states.
void WriteTables(std::ostream& out, const RuleFile& rules, const std::vector<DfaState>& dfa, size_t entryStates,
                 const std::string& sourceName);

// The automaton's lists as a LexAutomaton (kAutomaton) for LexLib's general
// engine and the tests that hold the derived tables against them; included
// after the file WriteTables writes.
void WriteListTables(std::ostream& out, const RuleFile& rules, const std::vector<DfaState>& dfa,
                     const std::string& sourceName);

// The start conditions as a header: enum StartCondition, scName = value.
void WriteStartConditions(std::ostream& out, const RuleFile& rules, const std::string& sourceName);

}  // namespace lexgen
