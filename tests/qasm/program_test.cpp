// The qasm program: output names, exit status, messages on standard output,
// and that a failed run leaves an existing code file as it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "fsys/file_names.h"
#include "program_fixture.h"
#include "qasm/file_io.h"
#include "qasm/listing.h"
#include "quarn/code_file_limits.h"

namespace quarn::testing {
namespace {

// The feeder of a FIFO learns that its reader is gone from a failed write
// rather than from a signal that would end the tests.
class ScopedIgnoredSigpipe {
 public:
  ScopedIgnoredSigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  ~ScopedIgnoredSigpipe() { std::signal(SIGPIPE, previous_); }

 private:
  void (*previous_)(int);
};

// The compiler's ".asm" and the assembler's ".cod" names follow one rule.
TEST(OutputFileName, ReplacesTheExtensionOfTheFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"prog.asm", "prog.cod"},        {"prog", "prog.cod"},         {"a.b.asm", "a.b.cod"},
      {"prog.", "prog.cod"},           {"dir.x/prog", "dir.x/prog.cod"}, {"dir.x/p.asm", "dir.x/p.cod"},
      {"dir.x\\prog", "dir.x\\prog.cod"}, {"c:prog", "c:prog.cod"},   {"c.d:x.y", "c.d:x.cod"},
      {".asm", ".cod"},                {"dir/.asm", "dir/.cod"},
  };
  for (auto [source, expected] : cases) {
    EXPECT_EQ(WithExtension(source, ".cod"), expected) << source;
    std::string asmName(expected.substr(0, expected.size() - 4));
    EXPECT_EQ(WithExtension(source, ".asm"), asmName.append(".asm")) << source;
  }
}


TEST_F(QasmProgram, WritesTheCodeFileBesideTheSource) {
  fs::create_directories(dir_ / "src.d");
  WriteFile(dir_ / "src.d" / "prog.asm", kProgram);
  RunResult result = Run("src.d/prog.asm");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(ReadFile(dir_ / "src.d" / "prog.cod"), ImageOf(kProgram));
  EXPECT_EQ(Entries(), std::vector<std::string>{"src.d"});
}

TEST_F(QasmProgram, OutputOptionNamesAnotherFileAndReplacesIt) {
  WriteFile(dir_ / "prog.asm", kProgram);
  WriteFile(dir_ / "other.bin", "old contents");
  RunResult result = Run("-o other.bin prog.asm");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(ReadFile(dir_ / "other.bin"), ImageOf(kProgram));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"other.bin", "prog.asm"}));
}

TEST_F(QasmProgram, BadInputLeavesTheExistingCodeFileAlone) {
  WriteFile(dir_ / "bad.asm", "$DATA 0\nFOO\n");
  WriteFile(dir_ / "bad.cod", "previous");
  RunResult result = Run("bad.asm");
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Output, "qasm: bad.asm(2): unknown mnemonic FOO\n");
  EXPECT_EQ(ReadFile(dir_ / "bad.cod"), "previous");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.asm", "bad.cod"}));
}

// Files of every size are read whole: empty, small, and past the sizes at
// which the read buffer is rounded up to huge pages.
TEST_F(QasmProgram, ReadsFilesWhole) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, (size_t{2} << 20) - 1, size_t{2} << 20,
                      (size_t{5} << 20) + 7}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    WriteFile(dir_ / "data.bin", bytes);
    FileBytes read;
    ASSERT_EQ(ReadWholeFile((dir_ / "data.bin").string(), read, SIZE_MAX), ReadResult::Ok) << size;
    EXPECT_TRUE(read.View() == bytes) << size;
  }
  FileBytes read;
  EXPECT_EQ(ReadWholeFile(dir_.string(), read, SIZE_MAX), ReadResult::CannotRead);
  EXPECT_EQ(ReadWholeFile((dir_ / "missing.asm").string(), read, SIZE_MAX), ReadResult::CannotRead);
}

// The assembler reads its input in pieces: together they are the file.
TEST_F(QasmProgram, InputFileReadsAFileInPieces) {
  std::string bytes(300007, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 29);
  WriteFile(dir_ / "data.bin", bytes);
  InputFile input;
  ASSERT_TRUE(input.Open((dir_ / "data.bin").string()));
  EXPECT_EQ(input.SizeHint(), bytes.size());
  std::string read;
  char piece[4093];
  for (size_t got; (got = input.Read(piece, sizeof piece)) > 0;) read.append(piece, got);
  EXPECT_TRUE(read == bytes);
  EXPECT_EQ(input.Read(piece, sizeof piece), 0u);
  EXPECT_FALSE(input.Failed());

  InputFile skipped;
  ASSERT_TRUE(skipped.Open((dir_ / "data.bin").string()));
  ASSERT_EQ(skipped.Read(piece, 10), 10u);
  skipped.SkipRest();
  EXPECT_EQ(skipped.Read(piece, sizeof piece), 0u);
  EXPECT_FALSE(skipped.Failed());

  InputFile other;
  EXPECT_FALSE(other.Open(dir_.string()));
  EXPECT_FALSE(other.Open((dir_ / "missing.asm").string()));
}

// A program of many functions, as the compiler writes them, gives the same
// code file through the program as through the assembler in memory.
TEST_F(QasmProgram, BigProgramGivesItsCodeFile) {
  std::string text = "$DATA 2\r\n";
  for (int f = 1; f <= 20000; ++f) text += "$SYMBOL f" + std::to_string(f) + " L" + std::to_string(f) + "\r\n";
  for (int f = 1; f <= 20000; ++f)
    text += "L" + std::to_string(f) + ":\r\nPUSHBP\r\nMSPBP\r\nPUSHDISP -2\r\nPUSHR R1\r\nADD\r\nJZ L" +
            std::to_string(f % 7 + 1) + "\r\nPUSHS s " + std::to_string(f) + "\r\nCALLE cos\r\nPUSHF 0.5\r\nRET\r\n";
  WriteFile(dir_ / "big.asm", text);
  RunResult result = Run("big.asm");
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Output, "");
  EXPECT_TRUE(ReadFile(dir_ / "big.cod") == ImageOf(text));
}

TEST_F(QasmProgram, EmptySourceGivesAnEmptyCodeFile) {
  WriteFile(dir_ / "empty.asm", "");
  EXPECT_EQ(Run("empty.asm").Status, 0);
  EXPECT_EQ(ReadFile(dir_ / "empty.cod"), std::string(8, '\0'));
}

TEST_F(QasmProgram, RefusesToOverwriteItsInput) {
  WriteFile(dir_ / "prog.cod", kProgram);
  RunResult result = Run("prog.cod");
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Output, "qasm: prog.cod: output would overwrite the input file\n");
  EXPECT_EQ(ReadFile(dir_ / "prog.cod"), kProgram);
}

TEST_F(QasmProgram, ReportsFilesItCannotReadOrWrite) {
  RunResult missing = Run("nothere.asm");
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Output, "qasm: nothere.asm: cannot open file\n");

  WriteFile(dir_ / "prog.asm", kProgram);
  fs::create_directories(dir_ / "prog.cod");
  RunResult blocked = Run("prog.asm");
  EXPECT_EQ(blocked.Status, 1);
  EXPECT_EQ(blocked.Output, "qasm: prog.cod: cannot write file\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"prog.asm", "prog.cod"}));
}

TEST_F(QasmProgram, CommandLineMistakesPrintUsage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "qasm: no input file\n"},
      {"-x prog.asm", "qasm: unknown option -x\n"},
      {"a.asm b.asm", "qasm: more than one input file\n"},
      {"prog.asm -o", "qasm: -o needs a file name\n"},
      {"-l -o x prog.cod", "qasm: -o does not go with -l\n"},
  };
  for (const auto& [arguments, first] : cases) {
    RunResult result = Run(arguments);
    EXPECT_EQ(result.Status, 1) << arguments;
    EXPECT_EQ(result.Output.substr(0, first.size()), first) << arguments;
    EXPECT_NE(result.Output.find("usage: qasm FILE.asm"), std::string::npos) << arguments;
  }
  EXPECT_EQ(Run("--help").Status, 0);
}

// A run whose messages, usage text or listing cannot be written fails, with
// standard output on a full device or closed; one with nothing to say does not.
TEST_F(QasmProgram, FailedWritesToStandardOutputFailTheRun) {
  WriteFile(dir_ / "prog.asm", kProgram);
  WriteFile(dir_ / "bad.asm", "$DATA 0\nFOO\n");
  ASSERT_EQ(Run("prog.asm").Status, 0);
  const std::pair<std::string, int> cases[] = {
      {"--help", 1}, {"-l prog.cod", 1}, {"bad.asm", 1}, {"-x", 1}, {"prog.asm -o new.cod", 0},
  };
  for (const auto& [arguments, status] : cases) {
    for (const char* output : {"> /dev/full", ">&-"}) {
      EXPECT_EQ(RunWithOutput(arguments, output), status) << arguments << " " << output;
      if (status == 0) {
        EXPECT_EQ(ReadFile(dir_ / "new.cod"), ImageOf(kProgram)) << output;
      }
      fs::remove(dir_ / "new.cod");
    }
  }
}

TEST_F(QasmProgram, RefusesADataSizeTheVmRefuses) {
  WriteFile(dir_ / "big.asm", "; registers\r\n$DATA 16777217\r\n");
  RunResult result = Run("big.asm");
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Output, "qasm: big.asm(2): data size 16777217 larger than 16777216\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"big.asm"});
}

// Nor a code file the VM refuses for its size or for its number of symbols:
// the limits are the VM's own, and a file right at them is written.
TEST_F(QasmProgram, RefusesCodeFilesTheVmRefuses) {
  std::string symbols = "$DATA 0\r\nL1:\r\nHALT\r\n";
  for (int32_t i = 0; i < quarn::kMaxSymbolRecords; ++i) symbols += "$SYMBOL f" + std::to_string(i) + " L1\r\n";
  WriteFile(dir_ / "most.asm", symbols);
  EXPECT_EQ(Run("most.asm").Status, 0);
  WriteFile(dir_ / "more.asm", symbols + "$SYMBOL g L1\r\n");
  RunResult more = Run("more.asm");
  EXPECT_EQ(more.Status, 1);
  // Three lines before the symbols, so the first one too many is on line limit + 4.
  EXPECT_EQ(more.Output, "qasm: more.asm(" + std::to_string(quarn::kMaxSymbolRecords + 4) + "): more than " +
                             std::to_string(quarn::kMaxSymbolRecords) + " $SYMBOL lines\n");

  // Header 8 bytes, the record of main 9, and PUSHS lines of 256 code bytes
  // each up to the last byte of the limit.
  const int64_t codeBytes = quarn::kMaxCodeFileSize - 8 - 9;
  std::string largest = "$DATA 0\r\n$SYMBOL main L1\r\nL1:\r\n";
  const std::string line = "PUSHS " + std::string(254, 'x') + "\r\n";
  for (int64_t i = 0; i < codeBytes / 256; ++i) largest += line;
  largest += "PUSHS " + std::string(codeBytes % 256 - 2, 'x') + "\r\n";
  WriteFile(dir_ / "largest.asm", largest);
  EXPECT_EQ(Run("largest.asm").Status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "largest.cod"), static_cast<uintmax_t>(quarn::kMaxCodeFileSize));
  WriteFile(dir_ / "larger.asm", largest + "NOP\r\n");
  RunResult larger = Run("larger.asm");
  EXPECT_EQ(larger.Status, 1);
  EXPECT_EQ(larger.Output, "qasm: larger.asm: code file of 67108865 bytes larger than 67108864\n");
  EXPECT_FALSE(fs::exists(dir_ / "larger.cod"));
}

// An input that never ends stops at the size limit with a message, with the
// line it reached; so does a listing of one.
TEST_F(QasmProgram, EndlessInputStopsAtTheSizeLimit) {
  RunResult zeros = Run("/dev/zero -o zero.cod");
  EXPECT_EQ(zeros.Status, 1);
  EXPECT_EQ(zeros.Output, "qasm: /dev/zero(1): input larger than 2147483647 bytes\n");

  RunResult listed = Run("-l /dev/zero");
  EXPECT_EQ(listed.Status, 1);
  EXPECT_EQ(listed.Output, "qasm: /dev/zero: code file larger than 2147483655 bytes\n");

  // Lines of 4096 bytes from a FIFO fed until qasm stops reading: 524287 of
  // them fit below the limit, and the next one passes it.
  ASSERT_EQ(::mkfifo((dir_ / "lines.fifo").c_str(), 0600), 0);
  ScopedIgnoredSigpipe ignored;
  std::thread feeder([path = dir_ / "lines.fifo"] {
    const int fifo = ::open(path.c_str(), O_WRONLY);
    if (fifo < 0) return;
    std::string lines;
    while (lines.size() < (size_t{1} << 16)) lines += "; " + std::string(4093, 'x') + "\n";
    while (::write(fifo, lines.data(), lines.size()) > 0) {
    }
    ::close(fifo);
  });
  RunResult fed = Run("lines.fifo -o lines.cod");
  feeder.join();
  EXPECT_EQ(fed.Status, 1);
  EXPECT_EQ(fed.Output, "qasm: lines.fifo(524288): input larger than 2147483647 bytes\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"lines.fifo"});
}

TEST_F(QasmProgram, ListsACodeFile) {
  std::string image = ImageOf(kProgram);
  WriteFile(dir_ / "prog.cod", image);
  RunResult result = Run("-l prog.cod");
  EXPECT_EQ(result.Status, 0);
  CodeFile file;
  std::string problem;
  ASSERT_TRUE(ParseCodeFile(image, file, problem));
  EXPECT_EQ(result.Output, ListCodeFile(file, "prog.cod"));
}

TEST_F(QasmProgram, ListingRefusesAMalformedCodeFile) {
  WriteFile(dir_ / "short.cod", std::string("\x05\0\0\0\0\0\0\0\x70", 9));
  RunResult result = Run("-l short.cod");
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Output, "qasm: short.cod: malformed code file: code size 5 exceeds the 1 bytes after the header\n");
}

}  // namespace
}  // namespace quarn::testing
