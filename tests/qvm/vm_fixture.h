#pragma once

// Test fixture: records every hook call, and loads, attaches and runs small
// programs from memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "code_builder.h"
#include "quarn/vm.h"

namespace quarn::testing {

struct HookRecord {
  std::vector<std::string> Fatal;   // messages of the fatal-error hook
  std::vector<int32_t> FatalIds;    // their context ids
  std::vector<std::string> Traps;
  std::vector<std::string> Signals;
  std::vector<std::string> Waits;
  std::vector<std::string> GetKeys;
  bool WaitAnswer = true;
  Variant GetAnswer = Variant::Null();
};

HookRecord& Hooks();

// Installs recording hooks in SetUp and the defaults again in TearDown.
class VmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads [code] with "main" at [entry], attaches it to context and selects main.
  void Load(const CodeBuilder& code, int32_t dataSize = 0, int32_t entry = 0);
  // Load then one Run; the trace line is swallowed.
  void RunProgram(const CodeBuilder& code, int32_t dataSize = 0);
  // One Run whose standard output is returned.
  std::string RunCapturing();
  void RunQuietly();

  const Variant& Top() const { return context.StackCell(context.SP()); }

  QContext context;
  std::unique_ptr<QCodeBlock> block;
};

}  // namespace quarn::testing
