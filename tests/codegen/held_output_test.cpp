// Output held while a program is checked: nothing reaches the sink until it
// is released, then every line in order; dropped output never arrives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compiler/diagnostics.h"

namespace quarn {
namespace {

class HeldOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDiagnostics();
    SetOutputSink(&out_);
  }
  void TearDown() override { SetOutputSink(nullptr); }
  std::ostringstream out_;
};

// Enough lines for several chunks, one of them longer than a chunk, some
// written through the copy-free path.
TEST_F(HeldOutputTest, ReleaseWritesEveryLineInOrder) {
  HoldOutput();
  std::string expected;
  for (int i = 0; i < 400000; ++i) {
    std::string line = "PUSHI " + std::to_string(i);
    if (i == 200000) line.assign((size_t{5} << 20) + 3, 'y');
    if (i % 2 == 0) {
      EmitLine(line);
    } else {
      char* at = LineRoom(line.size());
      line.copy(at, line.size());
      CommitLine(at + line.size());
    }
    expected.append(line).append("\r\n");
  }
  EXPECT_EQ(out_.str(), "");
  ReleaseHeldOutput();
  EXPECT_EQ(out_.str(), expected);
  // Released output flows again line by line.
  EmitLine("RET");
  EXPECT_EQ(out_.str(), expected + "RET\r\n");
}

TEST_F(HeldOutputTest, DroppedOutputNeverArrives) {
  EmitLine("before");
  HoldOutput();
  for (int i = 0; i < 300000; ++i) EmitLine("PUSHI 1");
  DropHeldOutput();
  ReleaseHeldOutput();
  EmitLine("after");
  EXPECT_EQ(out_.str(), "before\r\nafter\r\n");
}

// A new sink starts empty, also after output was held for the old one.
TEST_F(HeldOutputTest, NewSinkForgetsHeldOutput) {
  HoldOutput();
  EmitLine("held");
  std::ostringstream other;
  SetOutputSink(&other);
  EmitLine("next");
  EXPECT_EQ(other.str(), "next\r\n");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace quarn
