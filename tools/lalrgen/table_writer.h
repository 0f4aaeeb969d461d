#pragma once

#include <ostream>
#include <string>

#include "tools/lalrgen/automaton.h"
#include "tools/lalrgen/grammar.h"
#include "tools/lalrgen/parse_table.h"

namespace quarn::lalrgen {

// Why the tables do not fit the engine's layout (compiler/parse_table_layout.h);
// empty when they do.
std::string CheckEngineLayout(const Grammar& grammar, const ParseTable& table);

// The tables the engine reads, in the layout of compiler/parse_table_layout.h,
// as C++ definitions without includes or namespace, meant to be included
// inside the engine's namespace after <cstdint>.
void WriteTables(std::ostream& out, const Grammar& grammar, const ParseTable& table, const std::string& source);

// The lists the tables are derived from (yya, yyg, yyr and their ranges) and
// the dense tables unpacked, for the tests; included after the tables.
void WriteListTables(std::ostream& out, const Grammar& grammar, const ParseTable& table, const std::string& source);

// The named tokens as a header: enum Token with END_OF_INPUT, ERROR_TOKEN and
// each %token NAME = number.
void WriteTokens(std::ostream& out, const Grammar& grammar, const std::string& source);

// yyaction(rule, yyrhs, yyval): a switch that calls each production's action
// routine as Name(yyrhs, yyval[, args]), where yyrhs[k-1] is the value of
// the k-th right-hand symbol.
void WriteActions(std::ostream& out, const Grammar& grammar, const std::string& source);

// Every state with its items, actions, gotos and settled conflicts.
void WriteStateReport(std::ostream& out, const Grammar& grammar, const Automaton& automaton,
                      const ParseTable& table);

}  // namespace quarn::lalrgen
