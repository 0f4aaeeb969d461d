#pragma once

#include <cstdint>
#include <string>

#include "quarn/code_block.h"

namespace quarn::runner {

struct RunSettings {
  std::string ProgramName;  // the name messages carry
  uint64_t MaxSteps = 0;    // 0: no limit
  int32_t StackCells = 0;
};

// Runs [block]'s main with the runner's hooks: a trap prints its text and a
// line end to standard output, there is no trace line, and every report goes
// to standard error. A SLEEP, or a WAIT the host lets go on, resumes at once.
// The result is the exit status: 0 when main ended with nothing reported, 1
// after any report, fault or exhausted budget.
int RunMain(const QCodeBlock& block, const RunSettings& settings);

// Installs the runner's hooks (RunMain does so too): reports go to standard
// error, each prefixed with [programName].
void InstallRunnerHooks(const std::string& programName);

// Writes [text] as a line, or "[where]: [message]", to standard error, after
// whatever the program printed so far.
void ReportLine(const std::string& text);
void ReportError(const std::string& where, const std::string& message);

}  // namespace quarn::runner
