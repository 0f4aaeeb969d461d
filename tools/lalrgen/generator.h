#pragma once

#include <string>

#include "tools/lalrgen/automaton.h"
#include "tools/lalrgen/grammar.h"
#include "tools/lalrgen/parse_table.h"

namespace quarn::lalrgen {

// The whole construction for one grammar text.
struct Generated {
  Grammar TheGrammar;
  Automaton TheAutomaton;
  ParseTable Table;
};

// Reads [text] and builds its tables. On a grammar error returns false with
// [error] set; conflicts are not checked here (CheckExpectedConflicts).
bool Generate(const std::string& text, Generated& out, std::string& error);

// "164 states, 1661 action entries, ..." as lalrgen prints it.
std::string Summary(const Generated& g);

}  // namespace quarn::lalrgen
