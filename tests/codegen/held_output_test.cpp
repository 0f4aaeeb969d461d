// Output held while a program is checked: nothing reaches the sink until it
// is committed, then every line in order; discarded output never arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/asm_writer.h"
#include "quarn/q_exception.h"

namespace quarn {
namespace {

class HeldOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { writer_.SetSink(&out_); }
  void TearDown() override { writer_.SetSink(nullptr); }
  std::ostringstream out_;
  AsmWriter writer_;
};

// Enough lines for several chunks, one of them longer than a chunk, some
// written through the copy-free path.
TEST_F(HeldOutputTest, ReleaseWritesEveryLineInOrder) {
  writer_.Hold();
  std::string expected;
  for (int i = 0; i < 400000; ++i) {
    std::string line = "PUSHI " + std::to_string(i);
    if (i == 200000) line.assign((size_t{5} << 20) + 3, 'y');
    if (i % 2 == 0) {
      writer_.Append(line);
    } else {
      char* at = writer_.LineRoom(line.size());
      line.copy(at, line.size());
      writer_.EndLine(at + line.size());
    }
    expected.append(line).append("\r\n");
  }
  EXPECT_EQ(out_.str(), "");
  writer_.Commit();
  EXPECT_EQ(out_.str(), expected);
  // Released output flows again line by line.
  writer_.Append("RET");
  EXPECT_EQ(out_.str(), expected + "RET\r\n");
}

TEST_F(HeldOutputTest, DroppedOutputNeverArrives) {
  writer_.Append("before");
  writer_.Hold();
  for (int i = 0; i < 300000; ++i) writer_.Append("PUSHI 1");
  writer_.Discard();
  writer_.Commit();
  writer_.Append("after");
  EXPECT_EQ(out_.str(), "before\r\nafter\r\n");
}

// A new sink starts empty, also after output was held for the old one.
TEST_F(HeldOutputTest, NewSinkForgetsHeldOutput) {
  writer_.Hold();
  writer_.Append("held");
  std::ostringstream other;
  writer_.SetSink(&other);
  writer_.Append("next");
  EXPECT_EQ(other.str(), "next\r\n");
  EXPECT_EQ(out_.str(), "");
}

// Each writer keeps its own lines and its own held state.
TEST_F(HeldOutputTest, WritersAreIndependent) {
  std::ostringstream other_out;
  AsmWriter other;
  other.SetSink(&other_out);
  writer_.Hold();
  writer_.Append("held");
  other.Append("other");
  writer_.Commit();
  EXPECT_EQ(out_.str(), "held\r\n");
  EXPECT_EQ(other_out.str(), "other\r\n");
}

// The compiler's own output file: held lines go on to a regular file and are
// cut off again when dropped; a file that cannot be cut back, such as a pipe,
// gets nothing until the release.
class HeldFileOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("quarn_held_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".asm");
  }
  void TearDown() override {
    writer_.SetSink(nullptr);
    std::filesystem::remove(path_);
  }
  std::string FileText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Enough lines for several blocks of the output file.
  std::string EmitMany(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string line = std::string("PUSHI ").append(std::to_string(i));
      writer_.Append(line);
      text.append(line).append("\r\n");
    }
    return text;
  }
  std::filesystem::path path_;
  AsmWriter writer_;
};

TEST_F(HeldFileOutputTest, DroppedLinesAreCutOffAndLaterLinesFollow) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  writer_.Append("before");
  writer_.Flush();
  writer_.Hold();
  EmitMany(300000);
  writer_.Discard();
  writer_.Append("after");
  writer_.Flush();
  writer_.SetSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), "before\r\nafter\r\n");
}

TEST_F(HeldFileOutputTest, ReleasedLinesAreAllThereInOrder) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  writer_.Hold();
  std::string expected = EmitMany(300000);
  writer_.Commit();
  writer_.Append("RET");
  writer_.Flush();
  writer_.SetSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), expected + "RET\r\n");
}

// Unwinding detaches the sink while output is held: the file is left empty.
TEST_F(HeldFileOutputTest, DetachingWhileHeldLeavesTheFileEmpty) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  writer_.Hold();
  EmitMany(300000);
  writer_.SetSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(FileText(), "");
}

// A failed write of held output counts only when the output is kept.
TEST_F(HeldFileOutputTest, FailedHeldWriteIsReportedOnReleaseOnly) {
  { std::ofstream(path_) << ""; }
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  writer_.Hold();
  EXPECT_NO_THROW(EmitMany(300000));
  EXPECT_NO_THROW(writer_.Discard());
  writer_.Hold();
  EXPECT_NO_THROW(EmitMany(300000));
  EXPECT_THROW(writer_.Commit(), QException);
  writer_.SetSink(nullptr);
  std::fclose(file);
}

TEST_F(HeldFileOutputTest, PipeGetsNothingUntilTheRelease) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::FILE* file = ::fdopen(ends[1], "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  writer_.SetFile(file);
  char bytes[64];
  writer_.Hold();
  writer_.Append("dropped");
  writer_.Flush();
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), -1);
  writer_.Discard();
  writer_.Hold();
  writer_.Append("kept");
  writer_.Flush();
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), -1);
  writer_.Commit();
  writer_.Flush();
  ASSERT_EQ(::read(ends[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes, 6), "kept\r\n");
  writer_.SetSink(nullptr);
  std::fclose(file);
  ::close(ends[0]);
}

}  // namespace
}  // namespace quarn
