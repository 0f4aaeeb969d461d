/*
 * Checks that a table from code offsets to source lines and functions survives being built,
 * written to bytes and read back, and that bad bytes are refused. Functions and line rows go into
 * a builder in rising code order, Finish ties them to the key of a code file, WriteDebugMap makes
 * the byte image and ReadDebugMap turns it back into a map with a status. Given a key, the reader
 * also compares it with the one in the image; without one it judges the image alone. A refused
 * read must leave the target map as it was, so some tests fill that map with another key first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/debug_map.h"

namespace quarn {
namespace {

// Two functions of prog.q, the second calling into lib.q's code, with a gap
// of code from no source line between them.
CodeDebugMap SampleMap(CodeFileKey key = {100, 0x1234}) {
  CodeDebugMapBuilder builder;
  EXPECT_TRUE(builder.AddFunction(0, 20, "fact"));
  EXPECT_TRUE(builder.AddFunction(24, 60, "main"));
  EXPECT_TRUE(builder.AddLine(0, "prog.q", 3));
  EXPECT_TRUE(builder.AddLine(2, "prog.q", 4));
  // The line falls from 4 to 2 while the offset rises, so the written form must be able to hold a
  // step backwards.
  EXPECT_TRUE(builder.AddLine(11, "prog.q", 2));
  EXPECT_TRUE(builder.AddLine(20, "", 0));
  EXPECT_TRUE(builder.AddLine(24, "prog.q", 12));
  EXPECT_TRUE(builder.AddLine(30, "lib.q", 7));
  EXPECT_TRUE(builder.AddLine(41, "prog.q", 13));
  return builder.Finish(key);
}

struct PositionCase {
  int64_t Offset;
  std::string File;
  uint32_t Line;
  std::string Function;
};

void ExpectPositions(const CodeDebugMap& map) {
  const PositionCase cases[] = {
      {-1, "", 0, ""},           {0, "prog.q", 3, "fact"},   {1, "prog.q", 3, "fact"},
      {2, "prog.q", 4, "fact"},  {10, "prog.q", 4, "fact"},  {11, "prog.q", 2, "fact"},
      {19, "prog.q", 2, "fact"}, {20, "", 0, ""},            {23, "", 0, ""},
      {24, "prog.q", 12, "main"}, {30, "lib.q", 7, "main"},  {41, "prog.q", 13, "main"},
      {59, "prog.q", 13, "main"}, {60, "prog.q", 13, ""},    {1000, "prog.q", 13, ""},
  };
  for (const PositionCase& c : cases) {
    CodePosition position = map.PositionOf(c.Offset);
    EXPECT_EQ(position.File, c.File) << c.Offset;
    EXPECT_EQ(position.Line, c.Line) << c.Offset;
    EXPECT_EQ(position.Function, c.Function) << c.Offset;
  }
}

TEST(DebugMap, PositionsOfABuiltMapAndOfItsFileImage) {
  CodeDebugMap built = SampleMap();
  ExpectPositions(built);

  std::vector<uint8_t> image = WriteDebugMap(built);
  CodeDebugMap read;
  ASSERT_EQ(ReadDebugMap(image.data(), image.size(), CodeFileKey{100, 0x1234}, read), DebugMapStatus::Valid);
  ExpectPositions(read);
  EXPECT_EQ(read.Files(), built.Files());
  EXPECT_EQ(read.Lines().size(), built.Lines().size());
  EXPECT_EQ(read.Functions().size(), 2u);
  // Written again, the read map gives the same bytes.
  EXPECT_EQ(WriteDebugMap(read), image);
}

TEST(DebugMap, TheBuilderKeepsRowsInCodeOrder) {
  CodeDebugMapBuilder builder;
  EXPECT_TRUE(builder.AddLine(0, "a.q", 1));
  EXPECT_TRUE(builder.AddLine(0, "a.q", 2));   // the same offset: replaces
  EXPECT_TRUE(builder.AddLine(5, "a.q", 2));   // the same line: no new row
  // The last row kept is at 0, as offset 5 made none, so the builder has to remember the offset 5
  // itself to refuse 4.
  EXPECT_FALSE(builder.AddLine(4, "a.q", 3));  // backwards
  EXPECT_TRUE(builder.AddLine(9, "b.q", 2));   // another file, same line number
  EXPECT_FALSE(builder.AddLine(10, "a.q", kMaxDebugMapLine + 1));
  EXPECT_FALSE(builder.AddLine(kMaxDebugMapOffset + 1, "a.q", 1));
  EXPECT_FALSE(builder.AddLine(10, std::string(kMaxDebugMapNameLength + 1, 'x'), 1));
  EXPECT_TRUE(builder.AddFunction(0, 9, "f"));
  EXPECT_FALSE(builder.AddFunction(8, 12, "g"));  // overlaps f
  EXPECT_FALSE(builder.AddFunction(12, 12, "g"));  // empty
  // Starting exactly where f ends is no overlap. The refused calls before it must not have moved
  // the end of the last function, or 9 would be refused too.
  EXPECT_TRUE(builder.AddFunction(9, 12, "g"));
  CodeDebugMap map = builder.Finish({});
  ASSERT_EQ(map.Lines().size(), 2u);
  EXPECT_EQ(map.Lines()[0].Line, 2u);
  // The names from the refused calls are not in the table: a refused line leaves nothing behind.
  EXPECT_EQ(map.Files(), (std::vector<std::string>{"a.q", "b.q"}));
  EXPECT_EQ(map.PositionOf(9).File, "b.q");
  EXPECT_EQ(map.PositionOf(11).Function, "g");
  // A map that starts with a gap still reads back.
  CodeDebugMapBuilder gap;
  EXPECT_TRUE(gap.AddLine(0, "ignored.q", 0));
  EXPECT_TRUE(gap.AddLine(3, "a.q", 1));
  std::vector<uint8_t> image = WriteDebugMap(gap.Finish({}));
  CodeDebugMap read;
  ASSERT_EQ(ReadDebugMap(image.data(), image.size(), read), DebugMapStatus::Valid);
  EXPECT_EQ(read.PositionOf(0).Line, 0u);
  EXPECT_EQ(read.PositionOf(3).File, "a.q");
}

TEST(DebugMap, AMapOfAnotherCodeFileIsStale) {
  std::vector<uint8_t> image = WriteDebugMap(SampleMap({100, 0x1234}));
  // Starts with a key of its own, so that a stale read that wrote to it would show. The two reads
  // differ from the image by one in the hash and by one in the size.
  CodeDebugMap read = SampleMap({1, 1});
  EXPECT_EQ(ReadDebugMap(image.data(), image.size(), CodeFileKey{100, 0x1235}, read), DebugMapStatus::Stale);
  EXPECT_EQ(ReadDebugMap(image.data(), image.size(), CodeFileKey{101, 0x1234}, read), DebugMapStatus::Stale);
  EXPECT_EQ(read.Key(), (CodeFileKey{1, 1}));  // left as it was
}

TEST(DebugMap, EveryCutAndEveryFlippedBitIsRefused) {
  std::vector<uint8_t> image = WriteDebugMap(SampleMap());
  CodeDebugMap read = SampleMap({7, 7});
  for (size_t size = 0; size < image.size(); ++size)
    EXPECT_EQ(ReadDebugMap(image.data(), size, read), DebugMapStatus::Damaged) << size;
  for (size_t at = 0; at < image.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> flipped = image;
      flipped[at] ^= uint8_t(1 << bit);
      // No key is passed, so a flip inside the stored key must come out as Damaged, not Stale.
      // Byte 4 is the version, right after the four mark bytes; its own status shows that the
      // version is judged before the checksum, which such a flip breaks as well.
      DebugMapStatus status = ReadDebugMap(flipped.data(), flipped.size(), read);
      EXPECT_EQ(status, at == 4 ? DebugMapStatus::UnknownVersion : DebugMapStatus::Damaged) << at << ":" << bit;
    }
  }
  EXPECT_EQ(read.Key(), (CodeFileKey{7, 7}));
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  EXPECT_EQ(ReadDebugMap(longer.data(), longer.size(), read), DebugMapStatus::Damaged);
}

// A map image around [body] with a correct header and checksum, so that only
// the body's own checks can refuse it.
std::vector<uint8_t> Sealed(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> image = {'C', 'D', 'B', 'G', kDebugMapVersion};
  // Zeros fill the header up to its 21 bytes; the body starts right behind them.
  image.resize(21, 0);
  image.insert(image.end(), body.begin(), body.end());
  WordHash hash;
  hash.Update(image.data(), image.size());
  // The checksum covers header and body and follows them as eight bytes, lowest first. It is taken
  // before the first of these is added.
  for (int shift = 0; shift < 64; shift += 8) image.push_back(uint8_t(hash.Value() >> shift));
  return image;
}

TEST(DebugMap, BodiesThatBreakTheFormat) {
  struct BodyCase {
    const char* What;
    std::vector<uint8_t> Body;
    bool Valid;
  };
  // The two valid bodies prove that Sealed makes an acceptable image, so a refusal of the others
  // comes from the body and not from the wrapping.
  const BodyCase cases[] = {
      {"empty tables", {0, 0, 0}, true},
      {"one file, one function, two rows", {1, 1, 'a', 1, 0, 4, 1, 'f', 2, 0, 4, 3, 4}, true},
      {"no body", {}, false},
      {"a table cut short", {0, 0}, false},
      {"bytes after the tables", {0, 0, 0, 0}, false},
      {"more files than bytes", {0x80, 0x80, 0x04, 0, 0}, false},
      {"a name longer than the input", {1, 9, 'a', 0, 0}, false},
      {"a name beyond the limit", {1, 0x81, 0x20, 'a', 0, 0}, false},
      {"a varint of eleven bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0}, false},
      {"a varint past 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0}, false},
      {"an empty function", {0, 1, 0, 0, 0, 0}, false},
      {"a function past the largest offset", {0, 1, 0xFF, 0xFF, 0xFF, 0x1F, 2, 0, 0}, false},
      {"rows without a file", {0, 0, 1, 0, 2}, false},
      {"two rows at one offset", {1, 0, 0, 2, 0, 2, 0, 2}, false},
      {"a file index out of range", {1, 0, 0, 1, 0, 3, 1}, false},
      {"a negative line", {1, 0, 0, 1, 0, 2, 1, 6}, false},
      {"a line past the largest", {1, 0, 0, 1, 0, 0x80, 0x80, 0x80, 0x80, 0x20}, false},
      {"an offset past the largest", {1, 0, 0, 1, 0x80, 0x80, 0x80, 0x20, 2}, false},
  };
  for (const BodyCase& c : cases) {
    std::vector<uint8_t> image = Sealed(c.Body);
    CodeDebugMap read;
    EXPECT_EQ(ReadDebugMap(image.data(), image.size(), read),
              c.Valid ? DebugMapStatus::Valid : DebugMapStatus::Damaged)
        << c.What;
  }
}

TEST(DebugMap, AFewBytesASourceLine) {
  // 200,000 lines of about nine code bytes each, in 5,000 functions.
  CodeDebugMapBuilder builder;
  uint32_t offset = 0;
  for (uint32_t line = 1; line <= 200'000; ++line) {
    ASSERT_TRUE(builder.AddLine(offset, "big_program.q", line));
    // Steps run from 5 to 13 bytes, so the rows are not all alike, and the offset ends at
    // 1,799,995.
    offset += 5 + line % 9;
  }
  for (uint32_t f = 0; f < 5'000; ++f) ASSERT_TRUE(builder.AddFunction(f * 100, f * 100 + 90, "function_" + std::to_string(f)));
  std::vector<uint8_t> image = WriteDebugMap(builder.Finish({}));
  // Allows three bytes a line and twenty a function, 700,000 in all, names included.
  EXPECT_LT(image.size(), 3 * 200'000u + 5'000u * 20);
  CodeDebugMap read;
  ASSERT_EQ(ReadDebugMap(image.data(), image.size(), read), DebugMapStatus::Valid);
  // The last line's code is 7 bytes long (5 + 200,000 % 9), so the byte before the end belongs to
  // it.
  EXPECT_EQ(read.PositionOf(offset - 1).Line, 200'000u);
}

TEST(DebugMap, KeysAndNames) {
  // Reference values of the word hash, worked out apart from the code: a
  // last word padded with zero bytes, and a whole word.
  EXPECT_EQ(CodeFileKey::Of("", 0).Hash, 0xCBF29CE484222325ull);
  EXPECT_EQ(CodeFileKey::Of("a", 1).Hash, 0x4300F64657B1EE26ull);
  EXPECT_EQ(CodeFileKey::Of("foobar", 6), (CodeFileKey{6, 0x2AAC4AECED8BC843ull}));
  EXPECT_EQ(CodeFileKey::Of("foobar123", 9).Hash, 0xBCA10B281005E03Bull);
  // The same nine bytes as above, cut after 3 and 7: the hash must carry an unfinished word from
  // one Update to the next and not pad it at each cut.
  WordHash pieces;
  pieces.Update("foo", 3);
  pieces.Update("bar1", 4);
  pieces.Update("23", 2);
  EXPECT_EQ(pieces.Value(), 0xBCA10B281005E03Bull);

  EXPECT_EQ(DebugMapFileFor("test.cod"), "test.cdbg");
  // The dot belongs to the directory, so the extension is added to the name instead of replacing
  // everything after "dir".
  EXPECT_EQ(DebugMapFileFor("dir.v2/prog"), "dir.v2/prog.cdbg");
  EXPECT_EQ(DebugMapFileFor("a.b.cod"), "a.b.cdbg");
}

}  // namespace
}  // namespace quarn
