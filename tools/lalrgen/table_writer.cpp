#include "tools/lalrgen/table_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/parse_table_layout.h"

namespace quarn::lalrgen {

namespace {

// Marks a cell of the dense action index without an action; no shift target
// or rule number comes near it (entries are 16-bit).
constexpr int kNoDenseEntry = -32768;

// Comments must not be closed early by a symbol spelled '*' followed by '/'.
std::string CommentSafe(std::string text) {
  for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "* /");
  return text;
}

std::string ActionText(const Grammar& grammar, int act) {
  if (act > 0) return "shift " + std::to_string(act);
  if (act < 0) return "reduce " + std::to_string(-act) + " (" + grammar.ProductionText(-act) + ")";
  return "accept";
}

template <class Int>
void WriteRows(std::ostream& out, const char* type, const char* name, const char* size, const std::vector<Int>& values,
               size_t rowLength) {
  out << "inline constexpr " << type << " " << name << "[" << size << "] = {";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i % rowLength == 0) out << "\n  /* " << i / rowLength << " */";
    out << " " << values[i] << ",";
  }
  out << "\n};\n\n";
}

// The dense tables' columns: one for each token some state acts on, in the
// order of first use, and column 0 for every other token.
struct TokenColumns {
  int MaxToken = 0;
  std::vector<int> Column;  // by token number
  int Count = 1;
};

TokenColumns ColumnsOf(const Grammar& grammar, const ParseTable& table) {
  TokenColumns cols;
  for (int t = 0; t < grammar.TerminalCount; ++t) cols.MaxToken = std::max(cols.MaxToken, grammar.Symbols[t].Token);
  cols.Column.assign(static_cast<size_t>(cols.MaxToken) + 1, 0);
  for (const StateTable& st : table.States)
    for (const ActionEntry& a : st.Actions) {
      int& c = cols.Column[static_cast<size_t>(grammar.Symbols[a.Symbol].Token)];
      if (c == 0) c = cols.Count++;
    }
  return cols;
}

// The lists laid out densely, so that the engine finds an action or a goto
// with one load instead of a search; each cell holds the first matching
// entry of the state's list, so the meaning of the lists is kept exactly.
// Folded is Actions with each default reduction written into every cell of
// its state: once a look-ahead is at hand, one load gives the next step.
struct DenseTables {
  TokenColumns Columns;
  int Nonterminals = 0;
  std::vector<int> Actions;  // [s * columns + c], kNoDenseEntry when none
  std::vector<int> Folded;   // the same, or -r in every column of a state reducing by r by default
  std::vector<int> Gotos;    // [s * (nonterminals + 1) + n], -1 when none
};

DenseTables DenseOf(const Grammar& grammar, const ParseTable& table) {
  DenseTables d;
  d.Columns = ColumnsOf(grammar, table);
  d.Nonterminals = grammar.NonterminalCount();
  const size_t states = table.States.size();
  const size_t columns = static_cast<size_t>(d.Columns.Count);
  d.Actions.assign(states * columns, kNoDenseEntry);
  for (size_t s = 0; s < states; ++s)
    for (const ActionEntry& a : table.States[s].Actions) {
      int& cell = d.Actions[s * columns + d.Columns.Column[static_cast<size_t>(grammar.Symbols[a.Symbol].Token)]];
      if (cell == kNoDenseEntry) cell = a.Act;
    }
  d.Folded = d.Actions;
  for (size_t s = 0; s < states; ++s)
    if (table.States[s].DefaultReduction != 0)
      std::fill_n(d.Folded.begin() + static_cast<std::ptrdiff_t>(s * columns), columns,
                  -table.States[s].DefaultReduction);
  const size_t gotoColumns = static_cast<size_t>(d.Nonterminals) + 1;
  d.Gotos.assign(states * gotoColumns, -1);
  for (size_t s = 0; s < states; ++s)
    for (const GotoEntry& g : table.States[s].Gotos) {
      int& cell = d.Gotos[s * gotoColumns + static_cast<size_t>(-grammar.NonterminalNumber(g.Symbol))];
      if (cell == -1) cell = g.Target;
    }
  return d;
}

// What a reduction by a rule needs besides its length and left-hand side.
bool LeftRecursive(const Production& p) { return !p.Rhs.empty() && p.Rhs[0] == p.Lhs; }
// Pass(1) on one symbol moves the value out of the slot that takes it back.
bool Keeps(const Production& p) { return p.Rhs.size() == 1 && p.Action == "Pass" && p.ActionArgs == "1"; }

int RuleLhs(const Grammar& grammar, const Production& p) { return -grammar.NonterminalNumber(p.Lhs); }

}  // namespace

std::string CheckEngineLayout(const Grammar& grammar, const ParseTable& table) {
  const DenseTables d = DenseOf(grammar, table);
  const std::string tooLarge = "the tables are too large for the engine's layout";
  if (!parse_layout::PlacesFit(static_cast<int>(table.States.size()), d.Columns.Count, d.Nonterminals))
    return tooLarge;
  // The initial state's place may be 0, which the engine reads as accepting
  // (no shift enters it: its number is the code of accepting).
  for (const StateTable& st : table.States)
    for (const GotoEntry& g : st.Gotos)
      if (g.Target == 0) return "a goto enters the initial state";
  for (size_t r = 1; r < grammar.Productions.size(); ++r) {
    const Production& p = grammar.Productions[r];
    if (!parse_layout::RuleFits(static_cast<int>(r), static_cast<int>(p.Rhs.size()), RuleLhs(grammar, p)))
      return tooLarge;
  }
  return "";
}

void WriteTables(std::ostream& out, const Grammar& grammar, const ParseTable& table, const std::string& source) {
  const DenseTables d = DenseOf(grammar, table);
  const size_t states = table.States.size();
  const int columns = d.Columns.Count;
  auto place = [&](int state) {
    return parse_layout::Place(state, columns, d.Nonterminals,
                               table.States[static_cast<size_t>(state)].DefaultReduction != 0);
  };
  auto code = [&](int act) {
    if (act == kNoDenseEntry) return parse_layout::kParseError;
    if (act >= 0) return act == 0 ? 0 : place(act);
    const Production& p = grammar.Productions[static_cast<size_t>(-act)];
    return parse_layout::ReductionCode(-act, static_cast<int>(p.Rhs.size()), RuleLhs(grammar, p), LeftRecursive(p),
                                       Keeps(p), !p.Action.empty());
  };
  std::vector<int32_t> fold, gotos, errorShifts;
  for (int act : d.Folded) fold.push_back(code(act));
  for (int target : d.Gotos) gotos.push_back(target < 0 ? -1 : place(target));
  const int errorColumn = d.Columns.Column[static_cast<size_t>(grammar.Symbols[grammar.ErrorSymbol].Token)];
  for (size_t s = 0; s < states; ++s) {
    const int act = d.Actions[s * static_cast<size_t>(columns) + static_cast<size_t>(errorColumn)];
    errorShifts.push_back(act != kNoDenseEntry && act > 0 ? place(act) : 0);
  }

  out << "// Generated by lalrgen from " << source << ". Do not edit.\n"
      << "// The layout is that of compiler/parse_table_layout.h.\n\n"
      << "constexpr int yynstates = " << states << ";\n"
      << "constexpr int yynrules = " << grammar.Productions.size() - 1 << ";\n"
      << "constexpr int yymaxtoken = " << d.Columns.MaxToken << ";\n"
      << "constexpr int yyncols = " << columns << ";\n"
      << "constexpr int yynnonterms = " << d.Nonterminals << ";\n"
      << "// The place of the initial state.\n"
      << "constexpr int32_t yystartplace = " << place(0) << ";\n\n"
      << "// yyacol[t]: the column of token t (t <= yymaxtoken); 0 when no state acts\n"
      << "// on t.\n";
  WriteRows(out, "int16_t", "yyacol", "yymaxtoken + 1", d.Columns.Column, 16);
  WriteRows(out, "int32_t", "yyfold", "yynstates * yyncols", fold, static_cast<size_t>(columns));
  WriteRows(out, "int32_t", "yygoto", "yynstates * (yynnonterms + 1)", gotos, static_cast<size_t>(d.Nonterminals + 1));
  WriteRows(out, "int32_t", "yyerrshift", "yynstates", errorShifts, 8);
}

void WriteListTables(std::ostream& out, const Grammar& grammar, const ParseTable& table, const std::string& source) {
  const DenseTables d = DenseOf(grammar, table);
  const size_t states = table.States.size();
  out << "// Generated by lalrgen from " << source << ". Do not edit.\n"
      << "//\n"
      << "// The lists the engine's tables are derived from and their dense forms,\n"
      << "// unpacked; include after the tables.\n"
      << "// yyd[s]: 0, or -r when state s reduces by rule r without reading a token.\n"
      << "// yya[yyal[s] .. yyah[s]]: the actions of state s for each look-ahead\n"
      << "//   symbol: > 0 shift to that state, < 0 reduce by that rule, 0 accept.\n"
      << "// yyg[yygl[s] .. yygh[s]]: the state entered from s after a reduction to\n"
      << "//   the nonterminal (numbered negatively).\n"
      << "// yyr[r]: length of the right-hand side and left-hand nonterminal of rule r.\n"
      << "// yya and yyg count from 1; entry 0 and rule 0 are unused.\n"
      << "// yyaidx[s * yyncols + c]: the action yya holds for state s and column c,\n"
      << "//   or yynoaction; yyunfold is the same with each default reduction in\n"
      << "//   every column of its state.\n"
      << "// yygidx[s * (yynnonterms + 1) + n]: the state yyg gives for state s and\n"
      << "//   nonterminal -n, or -1.\n"
      << "// yyrule[r]: the length of rule r, its left-hand side as a yygidx column\n"
      << "//   and its three flags.\n\n";
  out << "constexpr int yynacts = " << table.ActionCount << ";\n"
      << "constexpr int yyngotos = " << table.GotoCount << ";\n"
      << "constexpr int16_t yynoaction = " << kNoDenseEntry << ";\n\n"
      << "struct YYARec {\n  int16_t sym;\n  int16_t act;\n};\n"
      << "struct YYRRec {\n  int16_t len;\n  int16_t sym;\n};\n"
      << "struct YYRuleRec {\n  int16_t len;\n  int16_t lhs;\n  uint8_t leftrec;\n  uint8_t keeps;\n"
      << "  uint8_t acts;\n};\n\n";

  out << "inline constexpr int16_t yyd[yynstates] = {\n";
  for (size_t s = 0; s < states; ++s)
    out << "  " << -table.States[s].DefaultReduction << ",  // " << s << "\n";
  out << "};\n\n";

  auto ranges = [&](const char* low, const char* high, auto count_of) {
    std::string lows, highs;
    int next = 1;
    for (size_t s = 0; s < states; ++s) {
      int n = count_of(table.States[s]);
      lows += "  " + std::to_string(next) + ",  // " + std::to_string(s) + "\n";
      highs += "  " + std::to_string(next + n - 1) + ",  // " + std::to_string(s) + "\n";
      next += n;
    }
    out << "inline constexpr int16_t " << low << "[yynstates] = {\n" << lows << "};\n\n";
    out << "inline constexpr int16_t " << high << "[yynstates] = {\n" << highs << "};\n\n";
  };
  ranges("yyal", "yyah", [](const StateTable& s) { return static_cast<int>(s.Actions.size()); });
  ranges("yygl", "yygh", [](const StateTable& s) { return static_cast<int>(s.Gotos.size()); });

  out << "inline constexpr YYARec yya[yynacts + 1] = {\n  {0, 0},\n";
  for (size_t s = 0; s < states; ++s) {
    if (table.States[s].Actions.empty()) continue;
    out << "  // " << s << "\n";
    for (const ActionEntry& a : table.States[s].Actions)
      out << "  {" << grammar.Symbols[a.Symbol].Token << ", " << a.Act << "},  // "
          << CommentSafe(grammar.Symbols[a.Symbol].Name) << "\n";
  }
  out << "};\n\n";

  out << "inline constexpr YYARec yyg[yyngotos + 1] = {\n  {0, 0},\n";
  for (size_t s = 0; s < states; ++s) {
    if (table.States[s].Gotos.empty()) continue;
    out << "  // " << s << "\n";
    for (const GotoEntry& g : table.States[s].Gotos)
      out << "  {" << grammar.NonterminalNumber(g.Symbol) << ", " << g.Target << "},  // "
          << grammar.Symbols[g.Symbol].Name << "\n";
  }
  out << "};\n\n";

  out << "inline constexpr YYRRec yyr[yynrules + 1] = {\n  {0, 0},\n";
  for (size_t r = 1; r < grammar.Productions.size(); ++r) {
    const Production& p = grammar.Productions[r];
    out << "  {" << p.Rhs.size() << ", " << grammar.NonterminalNumber(p.Lhs) << "},  // " << r << " "
        << CommentSafe(grammar.ProductionText(static_cast<int>(r))) << "\n";
  }
  out << "};\n\n";

  const size_t columns = static_cast<size_t>(d.Columns.Count);
  WriteRows(out, "int16_t", "yyaidx", "yynstates * yyncols", d.Actions, columns);
  WriteRows(out, "int16_t", "yyunfold", "yynstates * yyncols", d.Folded, columns);
  WriteRows(out, "int16_t", "yygidx", "yynstates * (yynnonterms + 1)", d.Gotos,
            static_cast<size_t>(d.Nonterminals + 1));

  out << "inline constexpr YYRuleRec yyrule[yynrules + 1] = {\n  {0, 0, 0, 0, 0},\n";
  for (size_t r = 1; r < grammar.Productions.size(); ++r) {
    const Production& p = grammar.Productions[r];
    out << "  {" << p.Rhs.size() << ", " << RuleLhs(grammar, p) << ", " << LeftRecursive(p) << ", " << Keeps(p) << ", "
        << !p.Action.empty() << "},  // " << r << "\n";
  }
  out << "};\n";
}

void WriteTokens(std::ostream& out, const Grammar& grammar, const std::string& source) {
  out << "// Generated by lalrgen from " << source << ". Do not edit.\n"
      << "#pragma once\n\n#include <cstdint>\n\nnamespace quarn {\n\n"
      << "// Token numbers delivered by yylex: the named tokens of the grammar.\n"
      << "// Single characters are their own code (1 to 255).\n"
      << "enum Token : int32_t {\n"
      << "  END_OF_INPUT = " << grammar.Symbols[grammar.EndSymbol].Token << ",\n"
      << "  ERROR_TOKEN = " << grammar.Symbols[grammar.ErrorSymbol].Token << ",\n";
  for (int t = 0; t < grammar.TerminalCount; ++t) {
    const Symbol& sym = grammar.Symbols[t];
    if (t == grammar.EndSymbol || t == grammar.ErrorSymbol || sym.Name.empty() || sym.Name[0] == '\'') continue;
    out << "  " << sym.Name << " = " << sym.Token << ",\n";
  }
  out << "};\n\n}  // namespace quarn\n";
}

void WriteActions(std::ostream& out, const Grammar& grammar, const std::string& source) {
  out << "// Generated by lalrgen from " << source << ". Do not edit.\n\n"
      << "// Runs the action of [rule]; yyrhs[k - 1] is the value of its k-th\n"
      << "// right-hand symbol and the action sets yyval.\n"
      << "[[gnu::always_inline]] inline void yyaction(int rule, YYSType* yyrhs, YYSType& yyval) {\n"
      << "  switch (rule) {\n";
  for (size_t r = 1; r < grammar.Productions.size(); ++r) {
    const Production& p = grammar.Productions[r];
    if (p.Action.empty()) continue;
    out << "    // " << CommentSafe(grammar.ProductionText(static_cast<int>(r))) << "\n"
        << "    case " << r << ":\n"
        << "      " << p.Action << "(yyrhs, yyval" << (p.ActionArgs.empty() ? "" : ", " + p.ActionArgs) << ");\n"
        << "      break;\n";
  }
  out << "    default:\n      (void)yyrhs;\n      (void)yyval;\n      break;\n  }\n}\n";
}

void WriteStateReport(std::ostream& out, const Grammar& grammar, const Automaton& automaton,
                      const ParseTable& table) {
  for (size_t r = 1; r < grammar.Productions.size(); ++r)
    out << "rule " << r << ": " << grammar.ProductionText(static_cast<int>(r)) << "\n";
  for (size_t s = 0; s < automaton.States.size(); ++s) {
    const State& state = automaton.States[s];
    const StateTable& st = table.States[s];
    out << "\nstate " << s << "\n";
    for (const Item& item : state.Kernel) {
      const Production& p = grammar.Productions[item.Production];
      out << "  " << grammar.Symbols[p.Lhs].Name << " :";
      for (size_t i = 0; i <= p.Rhs.size(); ++i) {
        if (static_cast<int>(i) == item.Dot) out << " .";
        if (i < p.Rhs.size()) out << " " << grammar.Symbols[p.Rhs[i]].Name;
      }
      out << "   (" << item.Production << ")\n";
    }
    if (st.DefaultReduction != 0) out << "  default: " << ActionText(grammar, -st.DefaultReduction) << "\n";
    for (const ActionEntry& a : st.Actions)
      out << "  " << grammar.Symbols[a.Symbol].Name << ": " << ActionText(grammar, a.Act) << "\n";
    for (const GotoEntry& g : st.Gotos) out << "  goto " << grammar.Symbols[g.Symbol].Name << ": " << g.Target << "\n";
    for (const Conflict& c : table.Conflicts) {
      if (c.State != static_cast<int>(s)) continue;
      const char* how = c.How == Settlement::Precedence ? "by precedence"
                        : c.How == Settlement::Shift    ? "shift/reduce, shift wins"
                                                        : "reduce/reduce, lower rule wins";
      out << "  conflict on " << grammar.Symbols[c.Symbol].Name << " (" << how << "): kept "
          << ActionText(grammar, c.Chosen);
      for (int d : c.Discarded) out << ", dropped " << ActionText(grammar, d);
      out << "\n";
    }
  }
}

}  // namespace quarn::lalrgen
