// Output held while a program is checked: nothing reaches the sink until it
// is released, then every line in order; dropped output never arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/diagnostics.h"
#include "quarn/q_exception.h"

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

// The compiler's own output file: held lines go on to a regular file and are
// cut off again when dropped; a file that cannot be cut back, such as a pipe,
// gets nothing until the release.
class HeldFileOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDiagnostics();
    path_ = std::filesystem::temp_directory_path() /
            ("quarn_held_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".asm");
  }
  void TearDown() override {
    SetOutputSink(nullptr);
    std::filesystem::remove(path_);
  }
  std::string FileText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Enough lines for several blocks of the output file.
  static std::string EmitMany(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string line = std::string("PUSHI ").append(std::to_string(i));
      EmitLine(line);
      text.append(line).append("\r\n");
    }
    return text;
  }
  std::filesystem::path path_;
};

TEST_F(HeldFileOutputTest, DroppedLinesAreCutOffAndLaterLinesFollow) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  SetOutputFile(file);
  EmitLine("before");
  FlushOutput();
  HoldOutput();
  EmitMany(300000);
  DropHeldOutput();
  EmitLine("after");
  FlushOutput();
  SetOutputSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), "before\r\nafter\r\n");
}

TEST_F(HeldFileOutputTest, ReleasedLinesAreAllThereInOrder) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  SetOutputFile(file);
  HoldOutput();
  std::string expected = EmitMany(300000);
  ReleaseHeldOutput();
  EmitLine("RET");
  FlushOutput();
  SetOutputSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), expected + "RET\r\n");
}

// Unwinding detaches the sink while output is held: the file is left empty.
TEST_F(HeldFileOutputTest, DetachingWhileHeldLeavesTheFileEmpty) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  SetOutputFile(file);
  HoldOutput();
  EmitMany(300000);
  SetOutputSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), "");
}

// A failed write of held output counts only when the output is kept.
TEST_F(HeldFileOutputTest, FailedHeldWriteIsReportedOnReleaseOnly) {
  { std::ofstream(path_) << ""; }
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  SetOutputFile(file);
  HoldOutput();
  EXPECT_NO_THROW(EmitMany(300000));
  EXPECT_NO_THROW(DropHeldOutput());
  HoldOutput();
  EXPECT_NO_THROW(EmitMany(300000));
  EXPECT_THROW(ReleaseHeldOutput(), QException);
  SetOutputSink(nullptr);
  std::fclose(file);
}

TEST_F(HeldFileOutputTest, PipeGetsNothingUntilTheRelease) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::FILE* file = ::fdopen(ends[1], "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  SetOutputFile(file);
  char bytes[64];
  HoldOutput();
  EmitLine("dropped");
  FlushOutput();
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), -1);
  DropHeldOutput();
  HoldOutput();
  EmitLine("kept");
  FlushOutput();
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), -1);
  ReleaseHeldOutput();
  FlushOutput();
  ASSERT_EQ(::read(ends[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes, 6), "kept\r\n");
  SetOutputSink(nullptr);
  std::fclose(file);
  ::close(ends[0]);
}

}  // namespace
}  // namespace quarn
