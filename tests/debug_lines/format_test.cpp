// The debug-lines file: what the writer writes reads back, every fault of a
// file refuses all of it, and the key hash does not depend on how the text
// is cut into pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsys/debug_lines.h"

namespace quarn {
namespace {

DebugLines Sample() {
  DebugLines lines;
  lines.Key = AsmKey::Of("$DATA 0\r\nL1:\r\nRET\r\n");
  lines.Files = {"prog.q", "lib dir/odd%name\n.q"};
  lines.Runs = {{4, 1, 2}, {5, 1, 3}, {9, 2, 1}, {12, 1, 2}, {13, 0, 0}, {20, 1, 7}};
  return lines;
}

TEST(DebugLinesFormat, ReadsBackWhatItWrites) {
  const DebugLines lines = Sample();
  const std::string text = FormatDebugLines(lines);
  EXPECT_EQ(text.substr(0, 7), "QDBG 1\n");
  // The name's LF and % are escaped, so each file stays one line.
  EXPECT_NE(text.find("file lib dir/odd%25name%0A.q\n"), std::string::npos) << text;
  // A run one line after the one before in the same file is its advance alone.
  EXPECT_NE(text.find("\n1\n"), std::string::npos) << text;
  DebugLines read;
  std::string problem;
  ASSERT_TRUE(ParseDebugLines(text, read, problem)) << problem;
  EXPECT_EQ(read.Key, lines.Key);
  EXPECT_EQ(read.Files, lines.Files);
  EXPECT_EQ(read.Runs, lines.Runs);
}

// Runs handed on without their text are taken exactly when their text
// would be read back.
TEST(DebugLinesFormat, RunsFollowTheRulesWhenTheirTextReadsBack) {
  const struct {
    const char* Name;
    std::vector<DebugLineRun> Runs;
  } cases[] = {
      {"none", {}},
      {"the sample's", Sample().Runs},
      {"a first run at line 1", {{1, 2, 1}}},
      {"a first run at line 0", {{0, 1, 1}}},
      {"a run at the line before's", {{4, 1, 2}, {4, 1, 3}}},
      {"a run before the one before", {{4, 1, 2}, {3, 1, 3}}},
      {"a file not named", {{4, 3, 2}}},
      {"no file with a line", {{4, 1, 2}, {5, 0, 1}}},
      {"a file with line 0", {{4, 1, 0}}},
      {"a file with a negative line", {{4, 1, -2}}},
      {"the largest line", {{4, 1, 2147483647}, {5, 0, 0}}},
  };
  for (const auto& each : cases) {
    DebugLines lines = Sample();
    lines.Runs = each.Runs;
    DebugLines read;
    std::string problem;
    EXPECT_EQ(RunsFollowRules(lines), ParseDebugLines(FormatDebugLines(lines), read, problem)) << each.Name;
  }
}

TEST(DebugLinesFormat, EveryCutOfAFileIsRefused) {
  const std::string text = FormatDebugLines(Sample());
  for (size_t size = 0; size < text.size(); ++size) {
    DebugLines read;
    std::string problem;
    EXPECT_FALSE(ParseDebugLines(text.substr(0, size), read, problem)) << size;
  }
}

TEST(DebugLinesFormat, DamagedFilesAreRefused) {
  const std::string key = "asm 10 0123456789abcdef\n";
  const std::string good = "QDBG 1\n" + key + "file a.q\nruns\n3 2 1\n1\nend 2\n";
  DebugLines read;
  std::string problem;
  ASSERT_TRUE(ParseDebugLines(good, read, problem)) << problem;
  const std::vector<std::string> damaged = {
      "",
      "QDBG 2\n" + key + "runs\nend 0\n",                        // unknown version
      "QDBX 1\n" + key + "runs\nend 0\n",                        // magic
      "QDBG 1\nasm 10 0123456789ABCDEF\nruns\nend 0\n",          // hash digits
      "QDBG 1\nasm 10 0123456789abcde\nruns\nend 0\n",           // short hash
      "QDBG 1\nasm -1 0123456789abcdef\nruns\nend 0\n",          // size
      "QDBG 1\n" + key + "file a.q\nruns\n0 2 1\nend 1\n",       // no advance
      "QDBG 1\n" + key + "file a.q\nruns\n03 2 1\nend 1\n",      // leading zero
      "QDBG 1\n" + key + "file a.q\nruns\n+3 2 1\nend 1\n",      // sign
      "QDBG 1\n" + key + "file a.q\nruns\n3 2 2\nend 1\n",       // no file 2
      "QDBG 1\n" + key + "file a.q\nruns\n3 0 1\nend 1\n",       // line 0 in a file
      "QDBG 1\n" + key + "file a.q\nruns\n3 2\nend 1\n",         // a line without a file
      "QDBG 1\n" + key + "file a.q\nruns\n3 2 1\n1 1 1\nend 2\n",  // file given again
      "QDBG 1\n" + key + "file a.q\nruns\n3 2 1\nend 2\n",       // count
      "QDBG 1\n" + key + "file a.q\nruns\n3 2 1\nend 1\nx\n",    // text after the end
      "QDBG 1\n" + key + "file a.q\nruns\n3  2 1\nend 1\n",      // double blank
      "QDBG 1\n" + key + "file a.q\nruns\n3 2 1\r\nend 1\n",     // CR
      "QDBG 1\n" + key + "file a.q\nruns\n3 2147483648 1\nend 1\n",   // line too large
      "QDBG 1\n" + key + "file a%4\nruns\nend 0\n",              // cut escape
      "QDBG 1\n" + key + "file a\tb\nruns\nend 0\n",             // raw control byte
      "QDBG 1\n" + key + "fil a.q\nruns\nend 0\n",
  };
  for (const std::string& text : damaged) {
    DebugLines untouched = read;
    EXPECT_FALSE(ParseDebugLines(text, untouched, problem)) << text;
    EXPECT_EQ(untouched.Runs, read.Runs);
  }
}

TEST(DebugLinesFormat, ShortAndLongRunLinesReadAlike) {
  // Each case follows the run "3 2 1" (line 3 from line 2 of a.q); short
  // run lines take a quicker way than long ones, and must read the same.
  struct Case {
    std::string runs;
    bool valid;
    DebugLineRun last;
  };
  const std::vector<Case> cases = {
      {"7\n", true, {10, 1, 3}},
      {"42\n", true, {45, 1, 3}},
      {"5 -1\n", true, {8, 1, 1}},
      {"12 0\n", true, {15, 1, 2}},
      {"99 99\n", true, {102, 1, 101}},
      {"99 -1\n", true, {102, 1, 1}},
      {"123 45\n", true, {126, 1, 47}},
      {"12 345\n", true, {15, 1, 347}},
      {"1 -2 0\n4 0\n", true, {8, 0, 0}},
      {"1 -2 0\n4\n", false, {}},  // a line in no file
      {"1 -2\n", false, {}},        // line 0 in a file
      {"5 -0\n", false, {}},
      {"5 07\n", false, {}},
      {"05\n", false, {}},
      {"5 -\n", false, {}},
      {"5 \n", false, {}},
      {"5 1 \n", false, {}},
  };
  for (const Case& c : cases) {
    const size_t count = 1 + static_cast<size_t>(std::count(c.runs.begin(), c.runs.end(), '\n'));
    const std::string text = "QDBG 1\nasm 10 0123456789abcdef\nfile a.q\nruns\n3 2 1\n" + c.runs + "end " +
                             std::to_string(count) + "\n";
    DebugLines read;
    std::string problem;
    ASSERT_EQ(ParseDebugLines(text, read, problem), c.valid) << c.runs << problem;
    if (c.valid) {
      EXPECT_EQ(read.Runs.back(), c.last) << c.runs;
    }
  }
}

TEST(DebugLinesFormat, OnlyTheKeyedTextIsDescribed) {
  const std::string asmText = "$DATA 0\r\nL1:\r\nRET\r\n";
  DebugLines lines = Sample();
  lines.Key = AsmKey::Of(asmText);
  const std::string text = FormatDebugLines(lines);
  DebugLines read;
  std::string problem;
  EXPECT_TRUE(ParseDebugLinesFor(text, AsmKey::Of(asmText), read, problem)) << problem;
  for (const std::string& other : {asmText + " ", std::string("$DATA 0\r\nL1:\r\nRET\r\r"), std::string()})
    EXPECT_FALSE(ParseDebugLinesFor(text, AsmKey::Of(other), read, problem)) << other;
}

TEST(DebugLinesFormat, TheHashOfPiecesIsTheHashOfTheWhole) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>(i * 37 + 11);
  const AsmKey whole = AsmKey::Of(text);
  for (size_t first = 0; first <= text.size(); first += 3) {
    for (size_t second : {size_t{1}, size_t{7}, size_t{8}, size_t{13}}) {
      AsmHash hash;
      size_t at = 0;
      for (size_t piece = first; at < text.size(); piece = second) {
        const size_t size = std::min(piece, text.size() - at);
        hash.Update(text.data() + at, size);
        at += size;
      }
      EXPECT_EQ(hash.Value(), whole.Hash) << first << " " << second;
      EXPECT_EQ(hash.Size(), text.size());
    }
  }
  // One byte changed anywhere changes the hash.
  for (size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = static_cast<char>(changed[i] ^ 0x40);
    EXPECT_NE(AsmKey::Of(changed).Hash, whole.Hash) << i;
  }
}

}  // namespace
}  // namespace quarn
