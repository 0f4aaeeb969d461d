// Large generated inputs through the real programs: each must compile,
// assemble and run, or stop with a clear message, and never crash or hang.
// Inputs are written to a scratch directory at test time.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace quarn::limits {
namespace {

// Source lines end in CR LF: the compiler's reader ends a line only at CR.
class SourceWriter {
 public:
  void Line(const std::string& text) {
    text_ += text;
    text_ += "\r\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void AppendInt32(std::string& out, int32_t value) {
  auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// A code-file image: header, code, then one symbol record per entry.
std::string CodeFileImage(int32_t dataSize, const std::string& code,
                          const std::vector<std::pair<std::string, int32_t>>& symbols) {
  std::string image;
  AppendInt32(image, static_cast<int32_t>(code.size()));
  AppendInt32(image, dataSize);
  image += code;
  for (const auto& [name, address] : symbols) {
    image += static_cast<char>(name.size());
    image += name;
    AppendInt32(image, address);
  }
  return image;
}

std::string Describe(const ToolResult& result) {
  std::string tail = result.Output.size() > 2000 ? "..." + result.Output.substr(result.Output.size() - 2000)
                                                 : result.Output;
  return "exit " + std::to_string(result.ExitCode) + ", signal " + std::to_string(result.Signal) +
         (result.TimedOut ? ", timed out" : "") + ", output:\n" + tail;
}

// The program ended by itself with status 0 or 1 and printed no crash report.
void ExpectOrderlyEnd(const ToolResult& result) {
  EXPECT_FALSE(result.TimedOut) << Describe(result);
  EXPECT_EQ(result.Signal, 0) << Describe(result);
  EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 1) << Describe(result);
  EXPECT_FALSE(HasCrashReport(result.Output)) << Describe(result);
}

// The compiler's one diagnostic form.
bool HasDiagnostic(const std::string& output) { return output.find("error (line ") != std::string::npos; }

class LimitsTest : public ::testing::Test {
 protected:
  // Compiles [source] as prog.q (quarnc starts qasm). Returns the compiler's
  // result; [compiled] tells whether a code file came out.
  ToolResult Compile(const std::string& source, bool& compiled) {
    WriteFile(dir_.Path() / "prog.q", source);
    ToolResult compile = RunTool(dir_.Path(), QUARNC_PATH, "prog.q");
    ExpectOrderlyEnd(compile);
    compiled = std::filesystem::exists(dir_.Path() / "prog.cod");
    return compile;
  }

  // Runs prog.cod as test.cod in qvmrun.
  ToolResult RunCompiled() {
    std::filesystem::copy_file(dir_.Path() / "prog.cod", dir_.Path() / "test.cod",
                               std::filesystem::copy_options::overwrite_existing);
    ToolResult run = RunTool(dir_.Path(), QVMRUN_PATH, "");
    ExpectOrderlyEnd(run);
    return run;
  }

  // The program compiles, runs and traps [value].
  void ExpectTrap(const std::string& source, const std::string& value) {
    bool compiled = false;
    ToolResult compile = Compile(source, compiled);
    ASSERT_TRUE(compiled) << Describe(compile);
    ToolResult run = RunCompiled();
    EXPECT_NE(run.Output.find("Trap: " + value + "\n"), std::string::npos) << Describe(run);
  }

  // The program either compiles, runs and traps [value], or the compiler
  // refuses it with a diagnostic and writes no code file.
  void ExpectTrapOrDiagnostic(const std::string& source, const std::string& value) {
    bool compiled = false;
    ToolResult compile = Compile(source, compiled);
    if (!compiled) {
      EXPECT_TRUE(HasDiagnostic(compile.Output)) << Describe(compile);
      return;
    }
    ToolResult run = RunCompiled();
    EXPECT_NE(run.Output.find("Trap: " + value + "\n"), std::string::npos) << Describe(run);
  }

  ScratchDir dir_;
};

// 1,000,000 statements in one function body.
TEST_F(LimitsTest, MillionStatementsInOneFunction) {
  SourceWriter source;
  source.Line("int x;");
  source.Line("void main()");
  source.Line("{");
  source.Line("  x = 0;");
  for (int i = 0; i < 1'000'000; ++i) source.Line("  x = x + 1;");
  source.Line("  do x;");
  source.Line("}");
  ExpectTrap(source.Text(), "1000000");
}

// One expression of 200,000 terms, spread over lines the reader accepts.
TEST_F(LimitsTest, ExpressionOfTwoHundredThousandTerms) {
  SourceWriter source;
  source.Line("int x;");
  source.Line("void main()");
  source.Line("{");
  source.Line("  x = 0;");
  std::string line = "  x = x";
  for (int term = 1; term < 200'000; ++term) {
    line += " + 1";
    if (line.size() > 900) {
      source.Line(line);
      line.clear();
    }
  }
  source.Line(line + ";");
  source.Line("  do x;");
  source.Line("}");
  ExpectTrap(source.Text(), "199999");
}

// 1,000 blocks nested in one another around a single statement.
TEST_F(LimitsTest, ThousandNestedBlocks) {
  SourceWriter source;
  source.Line("int x;");
  source.Line("void main()");
  source.Line("{");
  for (int depth = 0; depth < 1000; ++depth) source.Line("{");
  source.Line("  x = 7;");
  for (int depth = 0; depth < 1000; ++depth) source.Line("}");
  source.Line("  do x;");
  source.Line("}");
  ExpectTrapOrDiagnostic(source.Text(), "7");
}

// Constructs nested far deeper than any bound of the parser or of the passes
// over the tree: each compiles or is refused with a diagnostic.
TEST_F(LimitsTest, ExtremeNesting) {
  constexpr int kDepth = 100'000;
  struct Case {
    const char* name;
    const char* open;   // repeated kDepth times before the core
    const char* core;
    const char* close;  // repeated kDepth times after it
  };
  const Case cases[] = {
      {"blocks", "{", "x = 1;", "}"},
      {"parentheses", "(", "x", ")"},
      {"unary minus", "-", "x", ""},
      {"casts", "(int)", "x", ""},
      {"assignments", "x = ", "1", ""},
      {"if statements", "if (x > 0) ", "x = 1;", ""},
      {"comparisons", "x > ", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceWriter source;
    source.Line("int x;");
    source.Line("void main()");
    source.Line("{");
    source.Line("  x = 1;");
    bool statement = std::string(c.core).back() == ';';
    std::string line = statement ? "" : "  x = ";
    auto add = [&](const char* text) {
      line += text;
      if (line.size() > 900) {
        source.Line(line);
        line.clear();
      }
    };
    for (int i = 0; i < kDepth; ++i) add(c.open);
    add(c.core);
    for (int i = 0; i < kDepth; ++i) add(c.close);
    source.Line(statement ? line : line + ";");
    source.Line("  do x;");
    source.Line("}");
    bool compiled = false;
    ToolResult compile = Compile(source.Text(), compiled);
    if (!compiled) {
      EXPECT_TRUE(HasDiagnostic(compile.Output)) << Describe(compile);
      continue;
    }
    ExpectOrderlyEnd(RunCompiled());
    std::filesystem::remove(dir_.Path() / "prog.cod");
  }
}

// A file that requires itself three times: the include stack stops each
// chain at 16 files, but without a bound on the files opened in all, the
// fan-out is 3^16 opens. Found by the compiler fuzz harness (a hang).
TEST_F(LimitsTest, SelfRequiringFileEnds) {
  SourceWriter source;
  for (int i = 0; i < 3; ++i) source.Line("require \"prog.q\"");
  source.Line("int x;");
  WriteFile(dir_.Path() / "prog.q", source.Text());
  ToolResult compile = RunTool(dir_.Path(), QUARNC_PATH, "prog.q", 120);
  ExpectOrderlyEnd(compile);
}

// 100,000 global variables and 20,000 functions, every function called once
// and the last register written and read.
TEST_F(LimitsTest, HundredThousandGlobalsAndTwentyThousandFunctions) {
  constexpr int kGlobals = 100'000;
  constexpr int kFunctions = 20'000;
  SourceWriter source;
  for (int g = 0; g < kGlobals; g += 50) {
    std::string line = "int g" + std::to_string(g);
    for (int k = g + 1; k < g + 50; ++k) line += ", g" + std::to_string(k);
    source.Line(line + ";");
  }
  for (int f = 0; f < kFunctions; ++f) source.Line("int f" + std::to_string(f) + "(int a) { return a + 1; }");
  source.Line("void main()");
  source.Line("{");
  source.Line("  g99999 = 0;");
  for (int f = 0; f < kFunctions; ++f) source.Line("  g99999 = f" + std::to_string(f) + "(g99999);");
  source.Line("  do g99999;");
  source.Line("}");
  ExpectTrap(source.Text(), "20000");
}

// A 50 MiB assembly file: one long main of labelled groups, each jumping to
// the next, so the assembler resolves over a million labels.
TEST_F(LimitsTest, FiftyMebibyteAssemblyFile) {
  std::string text = "$DATA 1\r\n$SYMBOL main L0\r\nL0:\r\n";
  int label = 1;
  while (text.size() < (50u << 20)) {
    std::string n = std::to_string(label);
    text += "L" + n + ":\r\nPUSHI " + n + "\r\nPOPR R0\r\nJMP L" + std::to_string(label + 1) + "\r\n";
    ++label;
  }
  text += "L" + std::to_string(label) + ":\r\nPUSHR R0\r\nTRAP\r\nRET\r\n";
  WriteFile(dir_.Path() / "big.asm", text);

  ToolResult assemble = RunTool(dir_.Path(), QASM_PATH, "big.asm");
  ExpectOrderlyEnd(assemble);
  std::error_code failed;
  std::filesystem::copy_file(dir_.Path() / "big.cod", dir_.Path() / "test.cod", failed);
  ASSERT_FALSE(failed) << Describe(assemble);
  ToolResult run = RunTool(dir_.Path(), QVMRUN_PATH, "");
  ExpectOrderlyEnd(run);
  EXPECT_NE(run.Output.find("Trap: " + std::to_string(label - 1) + "\n"), std::string::npos) << Describe(run);
}

// A code file of 16 MiB of code: PUSHI/POPR pairs, then the register is
// trapped and main returns.
TEST_F(LimitsTest, SixteenMebibytesOfCode) {
  constexpr size_t kCodeBytes = 16u << 20;
  std::string code;
  code.reserve(kCodeBytes);
  const std::string tail = {'\xB5', 0, 0, 0, 0, '\x72', '\xA5'};  // PUSHR R0, TRAP, RET
  int32_t last = 0;
  while (code.size() + 10 + tail.size() <= kCodeBytes) {
    ++last;
    code += '\xB0';  // PUSHI last
    AppendInt32(code, last);
    code += '\xB6';  // POPR R0
    AppendInt32(code, 0);
  }
  while (code.size() + tail.size() < kCodeBytes) code += '\x70';  // NOP
  code += tail;
  ASSERT_EQ(code.size(), kCodeBytes);
  WriteFile(dir_.Path() / "test.cod", CodeFileImage(1, code, {{"main", 0}}));

  ToolResult run = RunTool(dir_.Path(), QVMRUN_PATH, "");
  ExpectOrderlyEnd(run);
  EXPECT_NE(run.Output.find("Trap: " + std::to_string(last) + "\n"), std::string::npos) << Describe(run);
}

// Headers that state more than the file holds, or more than any machine
// could give, end with a message instead of a crash or a huge allocation.
TEST_F(LimitsTest, CodeFileHeadersBeyondTheFile) {
  struct Case {
    const char* name;
    int32_t codeSize;
    int32_t dataSize;
  };
  const Case cases[] = {
      {"code size of 2 GiB over ten bytes", INT32_MAX, 0},
      {"negative code size", -1, 0},
      {"data size of 2 G cells", 1, INT32_MAX},
      {"negative data size", 1, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image;
    AppendInt32(image, c.codeSize);
    AppendInt32(image, c.dataSize);
    image += std::string(10, '\x71');
    WriteFile(dir_.Path() / "test.cod", image);
    ToolResult run = RunTool(dir_.Path(), QVMRUN_PATH, "");
    ExpectOrderlyEnd(run);
    EXPECT_TRUE(run.Output.find("fatal vm error: ") != std::string::npos ||
                run.Output.find("unhandled error: ") != std::string::npos)
        << Describe(run);
  }
}

}  // namespace
}  // namespace quarn::limits
