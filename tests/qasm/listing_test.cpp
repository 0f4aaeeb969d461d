// The listing of code files: its text, its round trip for any well-formed
// code file, and the rejection of malformed ones.

#include <random>

#include "qasm/listing.h"
#include "quarn/code_file_limits.h"
#include "quarn/opcodes.h"
#include "test_support.h"

namespace quarn::testing {
namespace {

// The listing names a label after its offset and not as the source did, so L2 turns into L0 and L9
// into L36. PUSHS at 15 takes 11 bytes, the opcode, nine characters and a NUL, which puts PUSHR at
// 26.
TEST(Listing, ShowsHeaderSymbolsLabelsAndOffsets) {
  CodeFile file = AssembleOrFail(
      "$DATA 1\n$SYMBOL main L2\nL2:\nPUSHF 0.5\nCALLE cos\nJZ L2\nPUSHS two words\nPUSHR R0\nCALL L9\nL9:\n");
  EXPECT_EQ(ListCodeFile(file, "cos.cod"),
            "; qasm listing of cos.cod\n"
            "; code size 36, data size 1, symbols 1\n"
            "$DATA 1\n"
            "$SYMBOL main L0\n"
            "L0:\n"
            "       0: PUSHF 0.5\n"
            "       5: CALLE cos\n"
            "      10: JZ L0\n"
            "      15: PUSHS two words\n"
            "      26: PUSHR R0\n"
            "      31: CALL L36\n"
            "L36:\n");
}

TEST(Listing, BytesWithoutTextFormAreRawWithANote) {
  CodeFile file;
  // The unknown bytes 0x00 and 0x84 share one .BYTE line without a note. The next two instructions
  // are complete but have the operands -1 and -2, which labels and registers cannot express as
  // text, and the final 0xB0 has one of its four operand bytes. Offsets keep counting through raw
  // bytes: 0, 2, 7, 12.
  file.Code = Bytes({0x00, 0x84, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0xB5, 0xFE, 0xFF, 0xFF, 0xFF, 0xB0, 1});
  EXPECT_EQ(ListCodeFile(file, "odd.cod"),
            "; qasm listing of odd.cod\n"
            "; code size 14, data size 0, symbols 0\n"
            "$DATA 0\n"
            "       0: .BYTE 0 132\n"
            "; JMP to -1, which is no instruction offset\n"
            "       2: .BYTE 160 255 255 255 255\n"
            "; PUSHR with a negative register\n"
            "       7: .BYTE 181 254 255 255 255\n"
            "; PUSHI cut off by the end of the code\n"
            "      12: .BYTE 176 1\n");
}

// Fills the structure directly instead of assembling text, so a case may hold bytes and names that
// no instruction line could produce.
std::string Image(const std::vector<uint8_t>& code, int32_t dataSize = 0,
                  const std::vector<CodeSymbol>& symbols = {}) {
  CodeFile file;
  file.Code = code;
  file.DataSize = dataSize;
  file.Symbols = symbols;
  return SerializeCodeFile(file);
}

// The image is parsed, listed, assembled and serialized, and must come back byte for byte. A
// failed ASSERT leaves only this function, so a caller that goes on afterwards has to check for
// failure itself.
void ExpectRoundTrip(const std::string& image) {
  CodeFile file;
  std::string problem;
  ASSERT_TRUE(ParseCodeFile(image, file, problem)) << problem;
  std::string listing = ListCodeFile(file, "x.cod");
  CodeFile assembled;
  AssemblyError error;
  ASSERT_TRUE(Assemble(listing, assembled, error)) << error.Line << ": " << error.Problem << "\n" << listing;
  EXPECT_EQ(SerializeCodeFile(assembled), image) << listing;
}

struct RoundTripCase {
  // Also becomes the name of the test, so it must be unique and hold only letters, digits and
  // underscores.
  std::string Name;
  std::string Image;
};

class ListingRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ListingRoundTrip, ListingAssemblesToTheSameFile) { ExpectRoundTrip(GetParam().Image); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<uint8_t> Repeated(uint8_t byte, size_t count) { return std::vector<uint8_t>(count, byte); }

// The image is binary, so a failure message shows the name alone.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.Name; }

// JumpToEnd aims at 5 in five bytes of code, where a label can stand, and JumpPastEnd at 6, where
// none can. JumpIntoString aims at 7, inside the string instruction that starts at 5, and both
// jumps of ChainOfSplits land inside the first one, at 1 and 2. In Symbols, the seven code bytes
// make 3 the middle of an operand, 7 the end and 8 a place past it; main appears twice and both
// records must survive in order.
INSTANTIATE_TEST_SUITE_P(
    CodeFiles, ListingRoundTrip,
    ::testing::Values(
        RoundTripCase{"Empty", Image({})},
        RoundTripCase{"LargestDataSize", Image({}, kMaxDataSize)},
        RoundTripCase{"UnknownBytes", Image(Bytes({0x00, 0x6F, 0x77, 0x84, 0xFF}))},
        RoundTripCase{"LongRawRun", Image(Repeated(0, 40))},
        RoundTripCase{"CutInt", Image(Bytes({0x70, 0xB0, 1, 2}))},
        RoundTripCase{"CutStringLong", Image(Concat({Bytes({0xB2}), Repeated('a', 40)}))},
        RoundTripCase{"OpcodeAlone", Image(Bytes({0xA4}))},
        RoundTripCase{"JumpIntoItself", Image(Bytes({0xA0, 2, 0, 0, 0}))},
        RoundTripCase{"JumpIntoOperand", Image(Bytes({0xB0, 0xA5, 0, 0, 0, 0xA1, 1, 0, 0, 0}))},
        RoundTripCase{"JumpIntoString", Image(Bytes({0xA3, 7, 0, 0, 0, 0xB2, 'x', 0x72, 0x00}))},
        RoundTripCase{"JumpToEnd", Image(Bytes({0xA0, 5, 0, 0, 0}))},
        RoundTripCase{"JumpPastEnd", Image(Bytes({0xA2, 6, 0, 0, 0}))},
        RoundTripCase{"JumpNegative", Image(Bytes({0xA2, 0, 0, 0, 0x80}))},
        RoundTripCase{"ChainOfSplits", Image(Bytes({0xA0, 1, 0, 0, 0, 0xA0, 2, 0, 0, 0}))},
        RoundTripCase{"NegativeRegister", Image(Bytes({0xB6, 0, 0, 0, 0x80}))},
        RoundTripCase{"NaN", Image(Bytes({0xB1, 1, 0, 0xC0, 0x7F}))},
        RoundTripCase{"Infinity", Image(Bytes({0xB1, 0, 0, 0x80, 0xFF}))},
        RoundTripCase{"Denormal", Image(Bytes({0xB1, 1, 0, 0, 0}))},
        RoundTripCase{"NegativeZero", Image(Bytes({0xB1, 0, 0, 0, 0x80}))},
        RoundTripCase{"StringWithLineFeed", Image(Bytes({0xB2, 'a', '\n', 'b', 0}))},
        RoundTripCase{"StringEndingInCarriageReturn", Image(Bytes({0xB2, 'a', '\r', 0}))},
        RoundTripCase{"StringOfBlanks", Image(Bytes({0xB2, ' ', '\t', ' ', 0, 0xB2, 0}))},
        RoundTripCase{"EmptyExternalName", Image(Bytes({0xA4, 0}))},
        RoundTripCase{"Symbols",
                      Image(Bytes({0xE0, 0xB0, 1, 0, 0, 0, 0xA5}), 2,
                            {{"main", 0}, {"mid", 3}, {"end", 7}, {"past", 8}, {"neg", -1}, {"", 1},
                             {"two words", 1}, {"main", 6}, {std::string(255, 'z'), 6}})},
        RoundTripCase{"SymbolNamesWithoutTextForm",
                      Image(Bytes({0x70}), 0,
                            {{std::string("a\0b", 3), 0}, {"line\nbreak", 0}, {"cr\r", 1}, {"tail ", 0}})}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.Name; });

// Random code files: bytes mostly drawn from the opcodes so that operands,
// targets, strings and cut instructions mix in every way.
TEST(ListingRoundTripRandom, AnyCodeFileRoundTrips) {
  // The fixed seed repeats the same files on every run. Plain remainders of mt19937 give the same
  // numbers on each platform, which the standard distributions do not promise, so a failing round
  // can be reproduced.
  std::mt19937 random(20261220);
  std::vector<uint8_t> opcodes;
  for (const opcode_trans& row : OpcodeTable) opcodes.push_back(row.Opcode);
  for (int round = 0; round < 2000; ++round) {
    size_t size = random() % 64;
    std::vector<uint8_t> code;
    for (size_t i = 0; i < size; ++i) {
      // Three picks in eight are opcodes, two are small numbers, one is zero and two are arbitrary
      // bytes. Zeros matter twice: they close strings, and three of them after a small byte form a
      // 32-bit operand near the offsets of the code.
      uint32_t pick = random() % 8;
      if (pick < 3)
        code.push_back(opcodes[random() % opcodes.size()]);
      else if (pick < 5)
        code.push_back(static_cast<uint8_t>(random() % (size + 2)));  // plausible targets
      else if (pick < 6)
        code.push_back(0);
      else
        code.push_back(static_cast<uint8_t>(random()));
    }
    std::vector<CodeSymbol> symbols;
    for (uint32_t n = random() % 4; n > 0; --n) {
      std::string name;
      // The literal has six characters before its hidden terminator, the sixth being the written
      // NUL, so the remainder by 6 picks among exactly these.
      for (uint32_t k = random() % 6; k > 0; --k) name.push_back("ab \n\r\0"[random() % 6]);
      // Addresses run from -2 to size + 1, for 10 code bytes from -2 to 11, so symbols can fall
      // before, inside, at the end of and just past the code.
      symbols.push_back({name, static_cast<int32_t>(random() % (size + 4)) - 2});
    }
    SCOPED_TRACE(round);
    ExpectRoundTrip(Image(code, static_cast<int32_t>(random() % 5), symbols));
    // An ASSERT that fails in ExpectRoundTrip does not end this loop, so without the check one
    // defect could fill the output with reports from many rounds.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

struct MalformedCase {
  std::string Image;
  // Compared with the start of the reported text, so a case may leave out the end of a long
  // message.
  std::string Problem;
};

TEST(CodeFileReading, MalformedFilesAreRefused) {
  // A well-formed file with two code bytes. Symbol records begin at byte 10, after the 8 header
  // bytes and the code, which is the position the messages below name.
  std::string header = ToImage(Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x70}));
  // The data size bytes 1, 0, 0, 1 are 0x01000001, one more than the limit. The last case holds
  // one complete record, an empty name and address 0 in bytes 10 to 14, so the stray 9 at byte 15
  // is the one cut off.
  const MalformedCase cases[] = {
      {"", "file of 0 bytes is shorter than the 8-byte header"},
      {ToImage(Bytes({1, 0, 0, 0, 0})), "file of 5 bytes is shorter than the 8-byte header"},
      {ToImage(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})), "negative code size -1"},
      {ToImage(Bytes({0, 0, 0, 0, 0, 0, 0, 0x80})), "negative data size -2147483648"},
      // The VM refuses it, so a listing of it could not be assembled again.
      {ToImage(Bytes({0, 0, 0, 0, 1, 0, 0, 1})), "data size 16777217 larger than 16777216"},
      {ToImage(Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0x70})), "code size 3 exceeds the 1 bytes after the header"},
      {ToImage(Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0})), "code size 2147483647 exceeds"},
      {header + ToImage(Bytes({4, 'm', 'a'})), "symbol record at byte 10 is cut off by the end of the file"},
      {header + ToImage(Bytes({1, 'm', 0, 0, 0})), "symbol record at byte 10 is cut off"},
      {header + ToImage(Bytes({0, 0, 0, 0, 0, 9})), "symbol record at byte 15 is cut off"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.Problem);
    CodeFile file;
    std::string problem;
    EXPECT_FALSE(ParseCodeFile(c.Image, file, problem));
    EXPECT_EQ(problem.substr(0, c.Problem.size()), c.Problem);
  }
}

TEST(CodeFileReading, ReadsTheHaltExample) {
  CodeFile file;
  std::string problem;
  // The bytes are code size 1, data size 0, one code byte, then a record with length 4, main and
  // address 0.
  ASSERT_TRUE(ParseCodeFile(ToImage(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x71, 4, 'm', 'a', 'i', 'n', 0, 0, 0, 0})), file,
                            problem));
  EXPECT_EQ(file.DataSize, 0);
  EXPECT_EQ(file.Code, Bytes({0x71}));
  // Stops the test before the indexing below, which would be out of bounds on an empty list.
  ASSERT_EQ(file.Symbols.size(), 1u);
  EXPECT_EQ(file.Symbols[0].Name, "main");
  EXPECT_EQ(file.Symbols[0].Address, 0);
}

}  // namespace
}  // namespace quarn::testing
