#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace quarn::e2e {
namespace {

// The program of the overview, with its exact trace line: main is the only
// code, so it starts at offset 0.
TEST(OverviewProgram, CosineThroughTheHost) {
  ProgramRun run = CompileAndRun("float cos(float x);\nfloat r;\nvoid main() { r = cos(0.5); do r; }\n");
  EXPECT_EQ(run.Compile, "Output file written, datasize is 1 element(s).\n");
  EXPECT_EQ(run.Run, "QUARN DEBUG: executing 0 at 0 stack 0\nTrap: 0.8775826\n");
}

}  // namespace
}  // namespace quarn::e2e
