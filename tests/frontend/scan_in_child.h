#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LexLib/lexlib.h"
#include "support/temp_dir.h"

namespace quarn::testing {

// Runs [automaton] over [text] in the normal start condition, for a death
// test's child: its console goes to [consoleFile], and the child ends with
// exit code 0 when the scan returns (a fatal scanner stop ends it with 1).
inline void ScanInChild(const LexAutomaton& automaton, const std::string& text, const std::string& consoleFile) {
  TempDir dir;
  if (std::freopen(consoleFile.c_str(), "w", stdout) == nullptr) std::exit(3);
  ResetScanner();
  OpenInput(dir.Write("main.q", text));
  yystart(2);
  RunScanner(automaton);
  std::exit(0);
}

}  // namespace quarn::testing
