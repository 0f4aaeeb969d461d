// The writer's kept text (SetText, TakeText) holds exactly what a stream sink
// gets from the same calls, with the same key and source positions, while its
// chunks are handed over as they are.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/asm_writer.h"

namespace quarn {
namespace {

void Lines(AsmWriter& writer, int count, const std::string& stem) {
  for (int i = 0; i < count; ++i) {
    const std::string line = stem + std::to_string(i);
    if (i % 2 == 0) {
      writer.Append(line);
    } else {
      char* at = writer.LineRoom(line.size());
      line.copy(at, line.size());
      writer.EndLine(at + line.size());
    }
    if (i % 1000 == 0) writer.SetPosition({1, i / 1000 + 1});
  }
}

struct Case {
  const char* Name;
  std::function<void(AsmWriter&)> Write;
};

const Case kCases[] = {
    {"nothing", [](AsmWriter&) {}},
    {"lines without holding, over several chunks", [](AsmWriter& w) { Lines(w, 500000, "PUSHI "); }},
    {"held and committed, with lines before and after",
     [](AsmWriter& w) {
       Lines(w, 10, "before ");
       w.Hold();
       Lines(w, 400000, "PUSHI ");
       w.Append(std::string((size_t{5} << 20) + 3, 'y'));  // longer than a chunk
       Lines(w, 1000, "PUSHF ");
       w.Commit();
       Lines(w, 10, "after ");
     }},
    {"held and discarded: the lines before stay",
     [](AsmWriter& w) {
       Lines(w, 3000, "before ");
       w.Hold();
       Lines(w, 300000, "PUSHI ");
       w.Discard();
       Lines(w, 5, "after ");
     }},
    {"discarded, then held again and committed",
     [](AsmWriter& w) {
       w.Hold();
       Lines(w, 1000, "gone ");
       w.Discard();
       w.Hold();
       Lines(w, 2000, "kept ");
       w.Commit();
     }},
    {"flushed between lines",
     [](AsmWriter& w) {
       Lines(w, 100, "a ");
       w.Flush();
       Lines(w, 100, "b ");
       w.Flush();
       w.Flush();
       Lines(w, 100, "c ");
     }},
};

class AsmTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(AsmTextTest, KeepsWhatAStreamGets) {
  std::ostringstream out;
  AsmWriter streamed;
  streamed.SetSink(&out);
  GetParam().Write(streamed);
  streamed.Flush();
  std::vector<DebugLineRun> streamedRuns;
  AsmKey streamedKey;
  ASSERT_TRUE(streamed.DebugRuns(streamedRuns, streamedKey));
  streamed.SetSink(nullptr);

  AsmWriter kept;
  kept.SetText();
  GetParam().Write(kept);
  std::vector<DebugLineRun> keptRuns;
  AsmKey keptKey;
  kept.Flush();
  ASSERT_TRUE(kept.DebugRuns(keptRuns, keptKey));
  const AsmText text = kept.TakeText();

  const std::string expected = out.str();
  EXPECT_EQ(text.Joined(), expected);
  EXPECT_EQ(text.Size(), expected.size());
  EXPECT_EQ(text.Key, AsmKey::Of(expected));
  EXPECT_EQ(keptKey, streamedKey);
  EXPECT_EQ(keptRuns, streamedRuns);
  for (const std::string_view piece : text.Pieces()) EXPECT_FALSE(piece.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AsmTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Taking the text ends keeping it: later lines go nowhere, and a new text
// starts empty.
TEST(AsmTextTakeTest, TakingEndsTheText) {
  AsmWriter writer;
  writer.SetText();
  writer.Append("first");
  EXPECT_EQ(writer.TakeText().Joined(), "first\r\n");
  writer.Append("dropped");
  EXPECT_EQ(writer.TakeText().Joined(), "");
  writer.SetText();
  writer.Hold();
  writer.Append("held");
  writer.SetText();
  writer.Append("second");
  EXPECT_EQ(writer.TakeText().Joined(), "second\r\n");
}

// Every form of a line gives the same text: a string_view, a literal, a
// short line (copied as a whole word) and a char array, which ends at its
// first NUL; across the ends of chunks too.
TEST(AsmTextTakeTest, EveryFormOfALineReadsTheSame) {
  const char array[16] = "RET";
  const struct {
    std::function<void(AsmWriter&)> Append;
    const char* Text;
  } forms[] = {
      {[](AsmWriter& w) { w.Append(std::string_view("PUSHI 0")); }, "PUSHI 0"},
      {[](AsmWriter& w) { w.Append("MBPSP"); }, "MBPSP"},
      {[](AsmWriter& w) { w.Append(ShortLine("ADD")); }, "ADD"},
      {[](AsmWriter& w) { w.Append(ShortLine("PUSHF 0")); }, "PUSHF 0"},
      {[](AsmWriter& w) { w.Append(ShortLine("PUSHS \"\"")); }, "PUSHS \"\""},
      {[](AsmWriter& w) { w.Append(ShortLine("")); }, ""},
      {[&array](AsmWriter& w) { w.Append(array); }, "RET"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Text);
    std::ostringstream out;
    AsmWriter streamed;
    streamed.SetSink(&out);
    AsmWriter kept;
    kept.SetText();
    std::string expected;
    // Enough lines to fill several chunks.
    for (int i = 0; i < 300000; ++i) {
      form.Append(streamed);
      form.Append(kept);
      expected.append(form.Text).append("\r\n");
    }
    streamed.Flush();
    kept.Flush();
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(kept.TakeText().Joined(), expected);
    streamed.SetSink(nullptr);
  }
}

}  // namespace
}  // namespace quarn
