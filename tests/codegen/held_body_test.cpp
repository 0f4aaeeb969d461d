// A body held for a header known only at its end: every sink gets the header
// first, and the line count, the debug runs and the hash are those of a
// writer that was given the header first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/asm_writer.h"

namespace quarn {
namespace {

enum class Sink { Stream, File, Text };

struct Case {
  const char* Name;
  Sink Kind;
  int BodyLines;
  SourcePosition HeaderPosition;  // the position when the body starts
};

// Writes the body's lines, a run every few of them and a long line among
// them, so that the body fills several chunks.
void WriteBody(AsmWriter& writer, int lines) {
  for (int i = 0; i < lines; ++i) {
    if (i % 7 == 0) writer.SetPosition({1, i / 7 + 1});
    if (i % 5 == 3) writer.SetPosition({0, 0});
    writer.Append(i == lines / 2 ? std::string((size_t{3} << 20) + 1, 'x') : "PUSHI " + std::to_string(i));
  }
}

void WriteHeader(AsmWriter& writer) {
  writer.Append("$DATA 3");
  for (int i = 1; i <= 1000; ++i) writer.Append("$SYMBOL f" + std::to_string(i) + " L" + std::to_string(i));
}

class HeldBodyTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }

  // Attaches [writer] to the sink of the case; the text is read by Finish.
  void Attach(AsmWriter& writer, const std::string& name) {
    switch (GetParam().Kind) {
      case Sink::Stream:
        writer.SetSink(&stream_);
        break;
      case Sink::File:
        path_ = std::filesystem::temp_directory_path() /
                ("quarn_held_body_" + std::to_string(::getpid()) + "_" + name + ".asm");
        file_ = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file_, nullptr);
        writer.SetFile(file_);
        break;
      case Sink::Text:
        writer.SetText();
        break;
    }
  }

  std::string Finish(AsmWriter& writer) {
    writer.Flush();
    std::string text;
    switch (GetParam().Kind) {
      case Sink::Stream:
        text = stream_.str();
        stream_.str("");
        break;
      case Sink::File: {
        std::fclose(file_);
        std::ifstream in(path_, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        text = read.str();
        break;
      }
      case Sink::Text:
        text = writer.TakeText().Joined();
        break;
    }
    return text;
  }

  std::ostringstream stream_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

TEST_P(HeldBodyTest, HeaderComesFirst) {
  const Case& c = GetParam();
  // The reference: header first, then the body.
  AsmWriter first;
  Attach(first, "first");
  first.Append("before");
  first.SetPosition(c.HeaderPosition);
  first.Hold();
  WriteHeader(first);
  WriteBody(first, c.BodyLines);
  first.Commit();
  first.Append("after");
  std::vector<DebugLineRun> firstRuns;
  AsmKey firstKey;
  ASSERT_TRUE(first.DebugRuns(firstRuns, firstKey));
  const std::string expected = Finish(first);

  AsmWriter later;
  Attach(later, "later");
  later.Append("before");
  later.SetPosition(c.HeaderPosition);
  later.HoldBody();
  WriteBody(later, c.BodyLines);
  later.BeginHeader();
  WriteHeader(later);
  later.Commit();
  later.Append("after");
  std::vector<DebugLineRun> laterRuns;
  AsmKey laterKey;
  ASSERT_TRUE(later.DebugRuns(laterRuns, laterKey));
  const std::string text = Finish(later);

  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  EXPECT_EQ(laterKey.Size, firstKey.Size);
  EXPECT_EQ(laterKey.Hash, firstKey.Hash);
  ASSERT_EQ(laterRuns.size(), firstRuns.size());
  for (size_t i = 0; i < firstRuns.size(); ++i) {
    EXPECT_EQ(laterRuns[i].Line, firstRuns[i].Line) << i;
    EXPECT_EQ(laterRuns[i].File, firstRuns[i].File) << i;
    EXPECT_EQ(laterRuns[i].SourceLine, firstRuns[i].SourceLine) << i;
  }
}

// A dropped body leaves what came before it, also once the header was begun.
TEST_P(HeldBodyTest, DroppedBodyLeavesNothing) {
  AsmWriter writer;
  Attach(writer, "dropped");
  writer.Append("before");
  writer.HoldBody();
  WriteBody(writer, GetParam().BodyLines);
  writer.Discard();
  writer.HoldBody();
  WriteBody(writer, 10);
  writer.BeginHeader();
  WriteHeader(writer);
  writer.Discard();
  writer.Append("after");
  writer.Flush();
  std::vector<DebugLineRun> runs;
  AsmKey key;
  ASSERT_TRUE(writer.DebugRuns(runs, key));
  EXPECT_EQ(Finish(writer), "before\r\nafter\r\n");
  EXPECT_EQ(key.Size, 15u);
  EXPECT_TRUE(runs.empty());
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(Cases, HeldBodyTest,
                         ::testing::Values(Case{"StreamEmptyBody", Sink::Stream, 0, {}},
                                           Case{"Stream", Sink::Stream, 300000, {}},
                                           Case{"FileEmptyBody", Sink::File, 0, {2, 9}},
                                           Case{"File", Sink::File, 300000, {}},
                                           Case{"FileHeaderAtAPosition", Sink::File, 300000, {2, 9}},
                                           Case{"Text", Sink::Text, 300000, {}},
                                           Case{"TextHeaderAtAPosition", Sink::Text, 1000, {1, 4}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quarn
