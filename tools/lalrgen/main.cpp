// lalrgen: builds the LALR(1) parse tables of a grammar file.
//
//   lalrgen [--report FILE] [--lists FILE] [--tokens FILE]
//           GRAMMAR TABLES ACTIONS
//
// Writes the tables the engine reads and the action dispatch as C++ include
// files, optionally the state report, the lists the tables are derived from
// (for the tests) and the token numbers as a header; prints the counts, and fails (exit status 1, nothing written) on a grammar error or
// on conflicts other than those the grammar declares with %expect.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/lalrgen/generator.h"
#include "tools/lalrgen/table_writer.h"
#include "tools/generated_file.h"

namespace {

using quarn::lalrgen::Generated;
using quarn::tools::WriteGenerated;

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

int Usage() {
  std::cout << "usage: lalrgen [--report FILE] [--lists FILE] [--tokens FILE] GRAMMAR TABLES ACTIONS\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string report, lists, tokens;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--report" || arg == "--lists" || arg == "--tokens") {
      if (++i >= argc) return Usage();
      (arg == "--report" ? report : arg == "--lists" ? lists : tokens) = argv[i];
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 3) return Usage();
  const std::string& grammar_path = paths[0];

  std::string text;
  if (!ReadFile(grammar_path, text)) {
    std::cout << "lalrgen: cannot read " << grammar_path << "\n";
    return 1;
  }
  Generated g;
  std::string error;
  if (!quarn::lalrgen::Generate(text, g, error)) {
    std::cout << "lalrgen: " << grammar_path << ": " << error << "\n";
    return 1;
  }
  std::cout << "lalrgen: " << quarn::lalrgen::Summary(g) << "\n";

  if (!report.empty()) {
    bool ok = WriteGenerated(report, [&](std::ostream& out) {
      quarn::lalrgen::WriteStateReport(out, g.TheGrammar, g.TheAutomaton, g.Table);
    });
    if (!ok) {
      std::cout << "lalrgen: cannot write " << report << "\n";
      return 1;
    }
  }
  std::string unexpected = quarn::lalrgen::CheckExpectedConflicts(g.TheGrammar, g.Table);
  if (!unexpected.empty()) {
    std::cout << "lalrgen: " << grammar_path << ": " << unexpected << "\n";
    return 1;
  }
  // The tables hold 16-bit entries.
  const int largest = std::max({static_cast<int>(g.Table.States.size()), g.Table.ActionCount, g.Table.GotoCount,
                                static_cast<int>(g.TheGrammar.Symbols.size())});
  if (largest > 32767) {
    std::cout << "lalrgen: " << grammar_path << ": the tables are too large for 16-bit entries\n";
    return 1;
  }
  if (std::string misfit = quarn::lalrgen::CheckEngineLayout(g.TheGrammar, g.Table); !misfit.empty()) {
    std::cout << "lalrgen: " << grammar_path << ": " << misfit << "\n";
    return 1;
  }
  std::string source = std::filesystem::path(grammar_path).filename().string();
  using quarn::lalrgen::WriteActions;
  using quarn::lalrgen::WriteListTables;
  using quarn::lalrgen::WriteTables;
  using quarn::lalrgen::WriteTokens;
  const bool written =
      WriteGenerated(paths[1], [&](std::ostream& out) { WriteTables(out, g.TheGrammar, g.Table, source); }) &&
      WriteGenerated(paths[2], [&](std::ostream& out) { WriteActions(out, g.TheGrammar, source); }) &&
      (lists.empty() ||
       WriteGenerated(lists, [&](std::ostream& out) { WriteListTables(out, g.TheGrammar, g.Table, source); })) &&
      (tokens.empty() ||
       WriteGenerated(tokens, [&](std::ostream& out) { WriteTokens(out, g.TheGrammar, source); }));
  if (!written) {
    std::cout << "lalrgen: cannot write the output files\n";
    return 1;
  }
  return 0;
}
