/*
 * Checks how QFileReader splits bytes into lines and counts them, and how StrBefore and StrAfter
 * split a string. OpenReader builds a reader over a file, an owned text or a borrowed text, and
 * ReadWith drains it in one of two ways. ReadAll and ExceptionText run those combinations on one
 * path and expect the same lines, line counter or message from them, so a test states its
 * expectation once. Inputs go into a TempDir that has to stay in scope until the read is over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fsys/file_reader.h"
#include "quarn/q_exception.h"
#include "strip/strip.h"
#include "support/temp_dir.h"

namespace quarn {
namespace {

using testing::TempDir;

// Every line the reader hands out, and its line counter at the end.
struct ReadResult {
  std::vector<std::string> Lines;
  int32_t FinalLine;
};

// Where a reader reads from: the file, its contents read beforehand and
// given to the reader, or the same contents left where the caller keeps them.
enum class From { kFile, kText, kBorrowedText };

// The reader of [path]; a borrowed text is kept in [text].
std::unique_ptr<QFileReader> OpenReader(const std::string& path, From from, std::string& text) {
  if (from == From::kFile) return std::make_unique<QFileReader>(path);
  // Binary mode keeps carriage returns and other bytes as they are in the file, so the text forms
  // see the same input as the file form.
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), {});
  if (from == From::kText) return std::make_unique<QFileReader>(path, std::move(text));
  return std::make_unique<QFileReader>(path, QFileReader::Borrowed{text});
}

// Lines as ReadLine returns them, or as ReadLineBefore places them in a
// buffer, where bytes around the line must stay untouched.
ReadResult ReadWith(const std::string& path, bool placed, From from = From::kFile) {
  // Declared before the reader and therefore destroyed after it: a reader over a borrowed text
  // refers to this string until the function returns.
  std::string text;
  auto reader = OpenReader(path, from, text);
  ReadResult result;
  while (!reader->EndOfFile()) {
    if (!placed) {
      result.Lines.push_back(reader->ReadLine());
      continue;
    }
    // One byte more than the longest line on the left and one on the right. The line has to end
    // just before [end], so the last '#' is a guard behind it and the rest of the filling shows
    // where the line begins.
    std::string buffer(QFileReader::kMaxLineLength + 2, '#');
    char* end = buffer.data() + QFileReader::kMaxLineLength + 1;
    const int32_t length = reader->ReadLineBefore(end);
    // A line of length 2 must start 2 bytes before [end], which is index size - 1 - 2. An empty
    // line must leave nothing but '#'. The check relies on test lines that do not start with '#'
    // themselves.
    EXPECT_EQ(buffer.find_first_not_of('#'), length == 0 ? std::string::npos : buffer.size() - 1 - length);
    EXPECT_EQ(buffer.back(), '#');
    result.Lines.emplace_back(end - length, static_cast<size_t>(length));
  }
  result.FinalLine = reader->Line;
  return result;
}

// Reads the file six times: returned and placed lines for each of the three sources. The first
// read is the reference that the other five are compared with, and the one the caller gets.
ReadResult ReadAll(const std::string& path) {
  ReadResult returned = ReadWith(path, false);
  ReadResult placed = ReadWith(path, true);
  EXPECT_EQ(placed.Lines, returned.Lines);
  EXPECT_EQ(placed.FinalLine, returned.FinalLine);
  // A reader made from the file's text reads it as from the file.
  for (From from : {From::kText, From::kBorrowedText}) {
    for (bool placedText : {false, true}) {
      ReadResult fromText = ReadWith(path, placedText, from);
      EXPECT_EQ(fromText.Lines, returned.Lines);
      EXPECT_EQ(fromText.FinalLine, returned.FinalLine);
    }
  }
  return returned;
}

// Catches failures of the constructor as well as of a later read, because ReadWith does both
// inside the try block. Exceptions of other types pass through and fail the test.
std::string ExceptionTextWith(const std::string& path, bool placed, From from = From::kFile) {
  try {
    ReadWith(path, placed, from);
  } catch (const QException& e) {
    return e.what();
  }
  return "(no exception)";
}

std::string ExceptionText(const std::string& path) {
  const std::string returned = ExceptionTextWith(path, false);
  EXPECT_EQ(ExceptionTextWith(path, true), returned);
  // The text forms need contents to load first, so a path that is missing or names a directory is
  // compared over the file form alone.
  if (std::filesystem::is_regular_file(path)) {
    for (From from : {From::kText, From::kBorrowedText}) {
      EXPECT_EQ(ExceptionTextWith(path, false, from), returned);
      EXPECT_EQ(ExceptionTextWith(path, true, from), returned);
    }
  }
  return returned;
}

// FinalLine starts from 1 and grows with the line ends passed, so it exceeds the number of lines
// by one when the last line is ended: "ab\r\ncd\r\n" gives two lines and 3, while "ab\r\ncd" gives
// two lines and 2.
struct LineCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
  int32_t FinalLine;
};

class ReaderLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReaderLines, SplitsAndCounts) {
  TempDir dir;
  ReadResult result = ReadAll(dir.Write("src.q", GetParam().Bytes));
  EXPECT_EQ(result.Lines, GetParam().Lines);
  EXPECT_EQ(result.FinalLine, GetParam().FinalLine);
}

// GoogleTest finds this overload through the argument's namespace and shows the case's name
// instead of its raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.Name; }

// A run of carriage returns counts one line per '\r' and swallows the byte after it, whatever that
// is. In "a\r\r\n\nb" the two returns take the first '\n' and bring the counter to 3; the second
// '\n' then ends an empty line and makes it 4. A NUL ends the file unless such a run swallows it,
// as in "a\r\0b".
INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderLines,
    ::testing::Values(
        LineCase{"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}, 3},
        LineCase{"LastLineWithoutEnd", "ab\r\ncd", {"ab", "cd"}, 2},
        LineCase{"LineFeedAloneEndsALine", "ab\ncd", {"ab", "cd"}, 2},
        LineCase{"LfLines", "ab\ncd\n", {"ab", "cd"}, 3},
        LineCase{"LfAsLastByte", "a\n", {"a"}, 2},
        LineCase{"EmptyLfLines", "\n\nx", {"", "", "x"}, 3},
        LineCase{"MixedLineEnds", "a\r\nb\nc\r\nd", {"a", "b", "c", "d"}, 4},
        LineCase{"CrLfThenLf", "a\r\n\nb", {"a", "", "b"}, 3},
        LineCase{"LfThenLoneCr", "a\n\rbc", {"a", "", "c"}, 3},
        LineCase{"CrCrThenLf", "a\r\r\n\nb", {"a", "", "b"}, 4},
        LineCase{"LfBeforeNul", std::string("a\n\0b", 4), {"a"}, 2},
        LineCase{"MaxLineLf", std::string(1023, 'x') + "\n" + std::string(1023, 'y'),
                 {std::string(1023, 'x'), std::string(1023, 'y')}, 2},
        LineCase{"CrSwallowsNextByte", "a\rbc", {"a", "c"}, 2},
        LineCase{"CrCrLfCountsTwo", "a\r\r\nb", {"a", "b"}, 3},
        LineCase{"CrAsLastByte", "a\r", {"a"}, 2},
        LineCase{"EmptyLines", "\r\n\r\nx", {"", "", "x"}, 3},
        LineCase{"FirstByteNul", std::string("\0abc", 4), {}, 1},
        LineCase{"NulEndsFile", std::string("ab\0cd\r\nef", 9), {"ab"}, 1},
        LineCase{"CrSwallowsNul", std::string("a\r\0b", 4), {"a", "b"}, 2},
        LineCase{"BinaryBytes", "\x01\xff\x80\r\n", {"\x01\xff\x80"}, 2},
        LineCase{"MaxLine", std::string(1023, 'x') + "\r\n", {std::string(1023, 'x')}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Reader, EmptyFileFailsOnOpen) {
  TempDir dir;
  EXPECT_EQ(ExceptionText(dir.Write("empty.q", "")), "0 length file");
}

TEST(Reader, MissingFileAndDirectoryFailOnOpen) {
  TempDir dir;
  EXPECT_THROW(QFileReader((dir.Path() / "missing.q").string()), QException);
  EXPECT_THROW(QFileReader(dir.Path().string()), QException);
}

TEST(Reader, LineOf1024CharactersFails) {
  TempDir dir;
  std::string message = "max linesize exceeded in ";
  // With the empty line end the 1024 characters run on into "def", so that line is even longer,
  // 1027. The short line in front shows that the failure comes from a later line and not on
  // opening.
  for (const char* lineEnd : {"\r\n", "\n", ""}) {
    std::string path = dir.Write("long.q", "abc\n" + std::string(1024, 'x') + lineEnd + "def\n");
    EXPECT_EQ(ExceptionText(path), message + path) << "line end " << ::testing::PrintToString(lineEnd);
  }
}

// 300 lines of 3 characters and a '\n' make 1200 bytes without a '\r', more than one line may
// hold, so the length has to start again after a lone '\n' too.
TEST(Reader, LimitHoldsPerLfLine) {
  TempDir dir;
  std::string lfOnly;
  for (int i = 0; i < 300; ++i) lfOnly += "abc\n";
  EXPECT_EQ(ReadAll(dir.Write("short.q", lfOnly)).Lines, std::vector<std::string>(300, "abc"));
  const std::string wide(1000, 'w');
  EXPECT_EQ(ReadAll(dir.Write("wide.q", wide + "\n" + wide + "\n")).Lines, std::vector<std::string>(2, wide));
}

// Lines of 1000 bytes and [lineEnd], then one line sized so that its line
// end starts with the last byte of the first chunk, a line "last" and
// [tail]. A text reader reads the first chunk in place when the tail is long
// enough, and copies it otherwise.
ReadResult ReadEndOnChunkBoundary(const std::string& lineEnd, const std::string& tail,
                                  std::vector<std::string>& expected) {
  std::string bytes;
  while (bytes.size() + 1000 + lineEnd.size() <= QFileReader::kChunkSize - 1) {
    bytes += std::string(1000, 'a') + lineEnd;
    expected.push_back(std::string(1000, 'a'));
  }
  // The loop stops when another full line no longer fits, so the filler has at most 1001
  // characters before "\r\n" and 1000 before "\n", which stays under the line limit.
  std::string filler(QFileReader::kChunkSize - 1 - bytes.size(), 'b');
  bytes += filler + lineEnd + "last" + tail;
  expected.push_back(filler);
  expected.push_back("last");
  // Guards the setup: for "\r\n" the '\r' is the last byte of the first chunk and the '\n' the
  // first byte of the next one.
  EXPECT_EQ(bytes[QFileReader::kChunkSize - 1], lineEnd[0]);
  TempDir dir;
  return ReadAll(dir.Write("big.q", bytes));
}

TEST(Reader, LineEndOnChunkBoundary) {
  struct Tail {
    std::string Bytes;
    std::vector<std::string> Lines;  // after "last"
    int32_t FinalLines;              // line ends in it
  };
  // The third tail has a NUL inside, so its length is given explicitly; what follows the NUL must
  // yield neither lines nor counts.
  const std::vector<Tail> tails = {
      {"", {}, 0},
      {"\nmore than the padding\nend", {"more than the padding", "end"}, 2},
      {std::string("\nstop\0after the end\nof the file\n", 32), {"stop"}, 1},
  };
  for (const char* lineEnd : {"\r\n", "\n"}) {
    for (const Tail& tail : tails) {
      std::vector<std::string> expected;
      ReadResult result = ReadEndOnChunkBoundary(lineEnd, tail.Bytes, expected);
      // Taken before the tail's lines are added. Of these n lines all but "last" are ended, so the
      // counter stands at 1 + (n - 1) = n when the tail begins.
      const auto lines = static_cast<int32_t>(expected.size());
      expected.insert(expected.end(), tail.Lines.begin(), tail.Lines.end());
      const std::string name = ::testing::PrintToString(lineEnd) + " " + ::testing::PrintToString(tail.Bytes);
      EXPECT_EQ(result.Lines, expected) << name;
      EXPECT_EQ(result.FinalLine, lines + tail.FinalLines) << name;
    }
  }
}

// The file ends exactly where the chunk does, and its last line has no line end. Were a chunk 4096
// bytes, four lines of 1002 bytes would take 4008 and leave 88 for the last line.
TEST(Reader, FileOfExactlyOneChunkEnds) {
  std::string bytes;
  while (bytes.size() + 1002 <= QFileReader::kChunkSize) bytes += std::string(1000, 'c') + "\r\n";
  bytes += std::string(QFileReader::kChunkSize - bytes.size(), 'd');
  TempDir dir;
  ReadResult result = ReadAll(dir.Write("chunk.q", bytes));
  // Stops the test here when nothing was read, since back() needs a non-empty vector.
  ASSERT_FALSE(result.Lines.empty());
  EXPECT_EQ(result.Lines.back(), std::string(QFileReader::kChunkSize % 1002, 'd'));
}

TEST(Reader, LongRunOfCarriageReturnsIsOneLineEnd) {
  TempDir dir;
  ReadResult result = ReadAll(dir.Write("crs.q", "a" + std::string(200000, '\r') + "b"));
  EXPECT_EQ(result.Lines, std::vector<std::string>({"a"}));
  // 1 at the start plus 200000 returns. The 'b' is the byte swallowed after the run, so no second
  // line appears.
  EXPECT_EQ(result.FinalLine, 200001);
}

struct SplitCase {
  std::string Text;
  char At;
  std::string Before, After;
};

// Without the separator both functions return the whole text. Otherwise the split is at the first
// one, which belongs to neither part: "a.b.c" gives "a" and "b.c".
TEST(Strip, BeforeAndAfterFirstOccurrence) {
  const SplitCase cases[] = {
      {"f:a.b", '.', "f:a", "b"},
      {"a.b.c", '.', "a", "b.c"},
      {"abc", '.', "abc", "abc"},
      {"", '.', "", ""},
      {".x", '.', "", "x"},
      {"x.", '.', "x", ""},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(StrBefore(c.Text, c.At), c.Before) << c.Text;
    EXPECT_EQ(StrAfter(c.Text, c.At), c.After) << c.Text;
  }
}

}  // namespace
}  // namespace quarn
