// CompileToAssembly against quarnc: the same console text, diagnostics and
// ".asm" bytes, call after call and from several threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/in_memory.h"
#include "quarn/q_exception.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace quarn {
namespace {

using testing::Quoted;
using testing::TempDir;

// Every "\n" of [text] as CR LF, as sources are written.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The CR is added without looking at what came before, so text that already has CR LF would
    // get a second CR. Pass only text with bare "\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CR LF as it is for the byte comparison. A file that cannot be opened reads
  // as empty, which is how a run that left no ".asm" file shows up.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a quarnc run gave: its console after the banner and before the
// assembler's part, and the ".asm" file.
struct QuarncRun {
  std::string Console;
  std::string Assembly;
};

constexpr const char* kBanner = "Quarn compiler 0.1\r\n\n";
constexpr const char* kNoAssembler = "Could not start qasm\n";

// Runs quarnc on [name] in [dir] with no assembler to be found, so that its
// output ends where the assembler's would begin.
QuarncRun RunQuarnc(const TempDir& dir, const std::string& name) {
  // Changing the directory first lets quarnc find the program and its required files by their bare
  // names. The PATH setting applies to this one command, not to the test process.
  const std::string command =
      "cd " + Quoted(dir.Path().string()) + " && PATH=/nonexistent " + Quoted(QUARNC_PATH) + " " + Quoted(name);
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[4096];
  // The buffer is not null-terminated, so the count from fread decides how much is appended; a
  // count of 0 ends the loop.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  pclose(pipe);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(output.rfind(kBanner, 0), 0u) << output;
  output.erase(0, std::string(kBanner).size());
  // Conditional, because a run that stops before it tries the assembler does not end with this
  // line.
  if (output.ends_with(kNoAssembler)) output.resize(output.size() - std::string(kNoAssembler).size());
  std::filesystem::path asmPath = dir.Path() / name;
  asmPath.replace_extension(".asm");
  return {output, ReadFile(asmPath)};
}

// The console line quarnc prints for [d].
std::string LineOf(const Diagnostic& d) {
  if (d.Line == 0 || d.Message.starts_with("LexLib: ") || d.Message.starts_with("unhandled error: ")) return d.Message;
  return "error (line " + std::to_string(d.Line) + ", file " + d.File + "): " + d.Message;
}

// The console without the data-size line: what the diagnostics make up.
std::string DiagnosticLines(const std::string& console) {
  std::istringstream in(console);
  std::string out;
  // getline drops the line end and the loop puts one back, so the result has the same shape as
  // JoinedLines, where every message ends in "\n".
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("Output file written, datasize is ")) out += line + "\n";
  return out;
}

std::string JoinedLines(const std::vector<Diagnostic>& diagnostics) {
  std::string out;
  for (const Diagnostic& d : diagnostics) out += LineOf(d) + "\n";
  return out;
}

// Compiles [source] as [name] with quarnc in [dir] and in process, with
// required files read from disk, and compares all they give.
void ExpectSameAsQuarnc(const TempDir& dir, const std::string& name, const std::string& source) {
  // The program has to be on disk before quarnc starts; the in-process call gets the same bytes as
  // a string.
  const std::string path = dir.Write(name, source);
  const QuarncRun expected = RunQuarnc(dir, name);
  // Required names are opened as written, from the current directory.
  const std::filesystem::path before = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is switched only around the call and
  // put back before the checks. Do not use this helper while other threads compile or open
  // relative paths.
  std::filesystem::current_path(dir.Path());
  const AssemblyResult got = CompileToAssembly(name, source);
  std::filesystem::current_path(before);
  EXPECT_EQ(got.Console, expected.Console);
  EXPECT_EQ(got.Assembly, expected.Assembly);
  // Ties the structured diagnostics to the console: written out as lines, they must give the same
  // text in the same order.
  EXPECT_EQ(JoinedLines(got.Diagnostics), DiagnosticLines(expected.Console));
  EXPECT_EQ(got.Succeeded, got.Diagnostics.empty());
}

struct Case {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* Name;
  std::string Source;  // "\n" stands for CR LF
};

// The parentheses are never closed, so the parser has 1100 of them open at the same time.
std::string DeepNesting() { return "void main() { int a; a = " + std::string(1100, '(') + "1;\n}\n"; }

// Each row must fail to compile, the empty source included. The rows with a require depend on the
// files that SetUp writes, and nothere.q must stay absent from them.
const Case kErroneous[] = {
    {"syntax_error", "void main() { int a a; }\n"},
    {"syntax_error_at_end", "void main() {\n"},
    {"syntax_errors_twice", "int x\nvoid main() { 1 1; }\nint y int z;\n"},
    {"undeclared", "void main() { y = 1; }\n"},
    {"undefined_function", "void main() { g(1); }\n"},
    {"redeclared", "int a;\nint a;\nfloat a;\nvoid main() { int b; int b; }\n"},
    {"type_error", "int a;\nvoid main() { a = \"s\"; do -\"t\"; }\n"},
    {"missing_require", "require \"nothere.q\"\nvoid main() { }\n"},
    {"error_in_required_file", "require \"bad.q\"\nvoid main() { }\n"},
    {"checker_error_after_require", "require \"lib.q\"\nvoid main() { shared = \"x\"; }\n"},
    {"recursive_require", "require \"self.q\"\nint a;\n"},
    {"empty_required_file", "require \"empty.q\"\nvoid main() { }\n"},
    {"long_line", "int a;\nint " + std::string(1100, 'b') + ";\n"},
    {"stack_overflow", DeepNesting()},
    {"empty_source", ""},
};

class SameAsQuarnc : public ::testing::TestWithParam<Case> {
 protected:
  // Runs before each row, and dir_ is a member of the fixture, so a row works in a directory of
  // its own.
  void SetUp() override {
    dir_.Write("lib.q", Crlf("int shared;\nint twice(int n) { return n * 2; }\n"));
    dir_.Write("bad.q", Crlf("int q;\nint q;\n"));
    dir_.Write("self.q", Crlf("require \"self.q\"\nint s;\n"));
    dir_.Write("empty.q", "");
  }
  TempDir dir_{"quarn-in-memory"};
};

TEST_P(SameAsQuarnc, ErroneousProgram) {
  ExpectSameAsQuarnc(dir_, "prog.q", Crlf(GetParam().Source));
  // Agreement with quarnc would also hold if both accepted the program, so this checks that it is
  // in fact rejected.
  EXPECT_FALSE(CompileToAssembly("prog.q", Crlf(GetParam().Source)).Succeeded);
}

// The lambda names a test after its row, as in Table/SameAsQuarnc.ErroneousProgram/syntax_error,
// instead of by its index.
INSTANTIATE_TEST_SUITE_P(Table, SameAsQuarnc, ::testing::ValuesIn(kErroneous),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every program of the examples, the benchmarks and the language cases.
TEST(InMemory, RepositoryProgramsAsQuarnc) {
  TempDir dir("quarn-in-memory");
  int compared = 0;
  for (const char* folder : {"examples", "bench/programs", "tests/language"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SOURCE_ROOT) + "/" + folder))
      if (entry.path().extension() == ".q") {
        // Each program is compiled under the name prog.q, so only this trace tells which one a
        // failure belongs to.
        SCOPED_TRACE(entry.path().string());
        // The file goes in as it was read, without Crlf, so its own line ends are what both
        // compilers see.
        ExpectSameAsQuarnc(dir, "prog.q", ReadFile(entry.path()));
        ++compared;
      }
  // Without a lower limit the test would pass with nothing compared, for instance if the folders
  // held no ".q" files.
  EXPECT_GT(compared, 10);
}

const char* const kClean = "int g;\nint twice(int n) { return n * 2; }\nvoid main() { g = twice(21); do g; }\n";

TEST(InMemory, CleanProgram) {
  const AssemblyResult result = CompileToAssembly("clean.q", Crlf(kClean));
  EXPECT_TRUE(result.Succeeded);
  EXPECT_TRUE(result.Diagnostics.empty());
  EXPECT_EQ(result.Console, "Output file written, datasize is 1 element(s).\n");
  // The one global gives $DATA 1, and the functions take their labels in the order of definition.
  // The assembly has CR LF line ends, while the console line above ends in a bare LF.
  EXPECT_TRUE(result.Assembly.starts_with("$DATA 1\r\n$SYMBOL twice L1\r\n$SYMBOL main L2\r\n")) << result.Assembly;
}

// Nothing of a compilation reaches the next one: labels, registers, symbols,
// the error flag, the scanner's file and line.
TEST(InMemory, EachCallStartsClean) {
  const AssemblyResult fresh = CompileToAssembly("clean.q", Crlf(kClean));
  // Leaves two errors behind, the redeclared g and the syntax error in main, after g has already
  // entered the symbols.
  const AssemblyResult failed = CompileToAssembly("bad.q", Crlf("int g;\nint g;\nvoid main() { int a a; }\n"));
  EXPECT_FALSE(failed.Succeeded);
  EXPECT_TRUE(failed.Assembly.empty());
  ASSERT_EQ(failed.Diagnostics.size(), 2u);
  // A failure of another sort, brought on by a name of 2000 characters.
  const AssemblyResult stopped = CompileToAssembly("long.q", Crlf("int " + std::string(2000, 'x') + ";\n"));
  EXPECT_FALSE(stopped.Succeeded);
  const AssemblyResult again = CompileToAssembly("clean.q", Crlf(kClean));
  // Equal output means that the two failed runs left no trace: labels, for example, must start at
  // L1 again.
  EXPECT_EQ(again.Console, fresh.Console);
  EXPECT_EQ(again.Assembly, fresh.Assembly);
  EXPECT_TRUE(again.Succeeded);
}

TEST(InMemory, SyntaxErrorNamesTheTokenFound) {
  struct {
    std::string Source;
    std::string Near;
    int32_t Line;
  } const cases[] = {
      {"void main() { int a a; }\n", "a", 1},
      {"int x\nvoid main() { }\n", "void", 2},
      {"int a;\nvoid main() { a = 1 \"s\"; }\n", "\"", 2},
      {"void main() { int a; a = 1 ) 2; }\n", ")", 1},
      {"void main() {\n", "", 1},
  };
  for (const auto& c : cases) {
    const AssemblyResult result = CompileToAssembly("near.q", Crlf(c.Source));
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(result.Diagnostics.size(), 1u) << c.Source << result.Console;
    EXPECT_EQ(result.Diagnostics[0].Message, "syntax error");
    EXPECT_EQ(result.Diagnostics[0].Near, c.Near) << c.Source;
    EXPECT_EQ(result.Diagnostics[0].Line, c.Line) << c.Source;
    EXPECT_EQ(result.Diagnostics[0].File, "near.q");
  }
  // An undeclared name is not a syntax error, so its diagnostic carries no token.
  const AssemblyResult other = CompileToAssembly("near.q", Crlf("void main() { y = 1; }\n"));
  ASSERT_EQ(other.Diagnostics.size(), 1u);
  EXPECT_EQ(other.Diagnostics[0].Near, "");
}

// A reader over a map of files, which counts what it is asked.
struct MapReader {
  std::map<std::string, std::string> Files;
  std::vector<std::string> Asked;
  // The returned function keeps a pointer to this object, so the MapReader must outlive it and
  // must not be moved meanwhile. In exchange, the caller can read Asked after the compilation.
  RequireReader Reader() {
    return [this](const std::string& name) -> std::optional<std::string> {
      // Recorded before the lookup, so names that are not found are listed as well.
      Asked.push_back(name);
      const auto found = Files.find(name);
      // No value means that the file is missing; an empty file such as empty.q comes back as an
      // empty string.
      if (found == Files.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(InMemory, RequireThroughTheReaderAsFromDisk) {
  const std::map<std::string, std::string> files = {
      {"lib.q", Crlf("int shared;\nint twice(int n) { return n * 2; }\n")},
      {"self.q", Crlf("require \"self.q\"\nint s;\n")},
      {"empty.q", ""},
      {"bad.q", Crlf("int q;\nint q;\n")},
  };
  const std::string sources[] = {
      "require \"lib.q\"\nvoid main() { shared = twice(2); }\n",
      "require \"nothere.q\"\nvoid main() { }\n",
      "require \"self.q\"\nint a;\n",
      "require \"empty.q\"\nvoid main() { }\n",
      "require \"bad.q\"\nvoid main() { shared = 1; }\n",
  };
  TempDir dir("quarn-in-memory");
  // The same texts go to disk for quarnc and into the map for the in-process compiler, so a
  // difference can come only from how they are read.
  for (const auto& [name, text] : files) dir.Write(name, text);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    dir.Write("prog.q", Crlf(source));
    const QuarncRun expected = RunQuarnc(dir, "prog.q");
    MapReader reader{files, {}};
    const AssemblyResult got = CompileToAssembly("prog.q", Crlf(source), reader.Reader());
    EXPECT_EQ(got.Console, expected.Console);
    EXPECT_EQ(got.Assembly, expected.Assembly);
    // Shows that the required file was asked of the reader and that the match did not come about
    // without it.
    EXPECT_FALSE(reader.Asked.empty());
  }
}

TEST(InMemory, ReaderWithoutFilesNeedsNoDisk) {
  MapReader reader{{{"lib.q", Crlf("int shared;\n")}}, {}};
  const AssemblyResult result =
      CompileToAssembly("/no/such/dir/prog.q", Crlf("require \"lib.q\"\nvoid main() { shared = 1; }\n"), reader.Reader());
  EXPECT_TRUE(result.Succeeded) << result.Console;
  // The reader is asked once, with the name as written in the require and without the directory of
  // the program.
  EXPECT_EQ(reader.Asked, std::vector<std::string>{"lib.q"});
  EXPECT_NE(result.Assembly.find("POPR R0"), std::string::npos) << result.Assembly;
}

TEST(InMemory, MissingRequiredFileIsADiagnostic) {
  // With an empty map, each name asked for comes back as missing.
  MapReader reader;
  const AssemblyResult result = CompileToAssembly("prog.q", Crlf("int a;\nrequire \"gone.q\"\n"), reader.Reader());
  EXPECT_FALSE(result.Succeeded);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(result.Diagnostics[0].Message, "could not open include file gone.q");
  // The position is that of the require statement, on the second line of prog.q, and the missing
  // file is named only in the message.
  EXPECT_EQ(result.Diagnostics[0].Line, 2);
  EXPECT_EQ(result.Diagnostics[0].File, "prog.q");
  EXPECT_TRUE(result.Assembly.empty());
}

// A failing reader fails the compilation, not the host.
TEST(InMemory, ThrowingReaderGivesAFailure) {
  const RequireReader reader = [](const std::string& name) -> std::optional<std::string> {
    // Thrown from inside the compilation, this must end as a diagnostic and not reach the caller.
    // Only the second argument shows up in the expected message.
    throw QException("test:reader", "cannot reach " + name);
  };
  const AssemblyResult result = CompileToAssembly("prog.q", Crlf("int a;\nrequire \"far.q\"\nint b;\n"), reader);
  EXPECT_FALSE(result.Succeeded);
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(result.Diagnostics[0].Message, "unhandled error: cannot reach far.q");
  EXPECT_EQ(result.Console, "unhandled error: cannot reach far.q\n");
  EXPECT_TRUE(result.Assembly.empty());
  // The run above was broken off midway, so a further compilation checks that the compiler still
  // works on the same thread.
  EXPECT_TRUE(CompileToAssembly("clean.q", Crlf(kClean)).Succeeded);
}

// Compilations on several threads each give what one alone gives.
TEST(InMemory, ConcurrentCompilesGiveTheirOwnResults) {
  // Clean and failing programs are mixed, so that an error flag or symbol leaking between threads
  // would change some result.
  std::vector<std::string> sources = {
      kClean,
      "int a;\nint a;\n",
      "void main() { int a a; }\n",
      "require \"lib.q\"\nvoid main() { shared = twice(3); }\n",
      "float f;\nvoid main() { f = 1.5 * 2.0; do f; }\n",
  };
  for (std::string& source : sources) source = Crlf(source);
  const std::map<std::string, std::string> files = {{"lib.q", Crlf("int shared;\nint twice(int n) { return n * 2; }\n")}};
  std::vector<AssemblyResult> expected;
  for (const std::string& source : sources) {
    MapReader reader{files, {}};
    // The expected results are made one after another before any thread starts. Afterwards the
    // threads only read them, so no lock is needed.
    expected.push_back(CompileToAssembly("prog.q", source, reader.Reader()));
  }
  constexpr int kThreads = 6;
  constexpr int kRounds = 10;
  // One entry for each thread, sized beforehand: no two threads write to the same string, and the
  // vector does not grow while they run.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  // The index t is copied because the loop changes it; the rest is captured by reference and
  // outlives the threads, which are joined in this function.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Shifts the order by thread, so that different programs overlap: thread 2 in round 4
        // takes 6 % 5, source 1.
        const size_t k = static_cast<size_t>(t + r) % sources.size();
        // The reader appends to its own list when asked, so it cannot be shared between threads.
        MapReader reader{files, {}};
        const AssemblyResult got = CompileToAssembly("prog.q", sources[k], reader.Reader());
        if (got.Console != expected[k].Console || got.Assembly != expected[k].Assembly ||
            got.Succeeded != expected[k].Succeeded || got.Diagnostics.size() != expected[k].Diagnostics.size())
          failures[static_cast<size_t>(t)] += "source " + std::to_string(k) + " differs\n";
      }
    });
  // All threads must have ended before the failure texts are read below.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace quarn
