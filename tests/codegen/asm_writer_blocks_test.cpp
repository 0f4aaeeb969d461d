// The compiler's output file gathers lines in blocks of 1 MiB: what reaches
// the file must be every line, in order, whatever the block boundaries.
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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OutputBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "quarn_output_blocks_";
    name.append(std::to_string(::getpid())).append("_");
    name.append(::testing::UnitTest::GetInstance()->current_test_info()->name()).append(".asm");
    path_ = std::filesystem::temp_directory_path() / name;
  }
  void TearDown() override {
    writer_.SetSink(nullptr);
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
  AsmWriter writer_;
};

// Lines of growing length, some longer than a whole block.
TEST_F(OutputBlocksTest, FileGetsEveryLineInOrder) {
  std::string expected;
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  for (int i = 0; i < 300000; ++i) {
    std::string line = "PUSHI ";
    line.append(std::to_string(i)).append(static_cast<size_t>(i % 13), 'x');
    if (i % 100000 == 99999) line.assign((size_t{1} << 20) + 5, 'y');
    writer_.Append(line);
    expected.append(line).append("\r\n");
  }
  writer_.Append("");
  expected += "\r\n";
  writer_.Flush();
  writer_.SetSink(nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_GT(expected.size(), size_t{3} << 20);
  EXPECT_EQ(ReadFile(path_), expected);
}

// A stream sink sees each line as soon as it is emitted.
TEST_F(OutputBlocksTest, StreamSinkGetsEachLineAtOnce) {
  std::ostringstream out;
  writer_.SetSink(&out);
  writer_.Append("L1:");
  EXPECT_EQ(out.str(), "L1:\r\n");
  writer_.Append("RET");
  EXPECT_EQ(out.str(), "L1:\r\nRET\r\n");
}

TEST_F(OutputBlocksTest, NoSinkDropsLines) {
  writer_.Append("RET");
  writer_.Flush();
  std::ostringstream out;
  writer_.SetSink(&out);
  EXPECT_EQ(out.str(), "");
}

// A failed write must not pass for success: the read-only stream fails.
TEST_F(OutputBlocksTest, FailedWriteThrows) {
  { std::ofstream(path_) << ""; }
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  writer_.SetFile(file);
  writer_.Append("RET");
  EXPECT_THROW(writer_.Flush(), QException);
  writer_.SetSink(nullptr);
  std::fclose(file);
}

}  // namespace
}  // namespace quarn
