// Diagnostics found after the whole input was read (the checker's) name the
// file that the faulty construct came from, as those found while parsing do.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LexLib/lexlib.h"
#include "compiler/actions.h"
#include "compiler/compilation.h"
#include "compiler/parser.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "parse_fixture.h"
#include "support/test_compilation.h"

namespace quarn::parser_test {
namespace {

// Compiles [path] as the driver does, through the checker and the
// generator; returns the console.
std::string Compile(const std::string& path) {
  std::ostringstream assembly;
  ::testing::internal::CaptureStdout();
  testing::TestCompilation compilation;
  ResetScanner();
  AsmOut().SetSink(&assembly);
  OpenInput(path);
  yylineno = 1;
  yystart(scNormal);
  yyparse();
  AsmOut().SetSink(nullptr);
  ResetScanner();
  return ::testing::internal::GetCapturedStdout();
}

// Files written to one directory; the last one is compiled. In their texts
// and in the expected console, {dir} stands for the directory.
struct FileCase {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Files;
  const char* Console;
};

std::string WithDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
    text.replace(at, 5, dir);
  return text;
}

class ErrorFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ErrorFiles, NameTheFileOfTheFault) {
  SourceDir dir;
  const std::string path = dir.Path().string();
  std::string last;
  for (const auto& [name, text] : GetParam().Files) last = dir.Write(name, WithDir(text, path));
  EXPECT_EQ(Compile(last), WithDir(GetParam().Console, path));
}

#define BOOL_FROM_INT "no appropriate conversion from 'int' to 'bool'\n"

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.Name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorFiles,
    ::testing::Values(
        FileCase{"TypeErrorInRequiredFile",
                 {{"lib.q", "bool b;\nvoid set() {\n  b = 1;\n}\n"},
                  {"main.q", "require \"{dir}/lib.q\"\nvoid main() { set(); }\n"}},
                 "error (line 3, file {dir}/lib.q): " BOOL_FROM_INT},
        FileCase{"EachFileItsOwn",
                 {{"lib.q", "bool b;\nvoid set() {\n  b = 1;\n}\n"},
                  {"main.q", "require \"{dir}/lib.q\"\nint x;\nvoid main() {\n  b = 2;\n}\n"}},
                 "error (line 3, file {dir}/lib.q): " BOOL_FROM_INT "error (line 4, file {dir}/main.q): " BOOL_FROM_INT},
        // b.q ends inside a.q, which goes on after the require; main.q after that.
        FileCase{"NestedRequires",
                 {{"b.q", "bool b;\nvoid inner() { b = 1; }\n"},
                  {"a.q", "require \"{dir}/b.q\"\nvoid middle() {\n  b = 2;\n}\n"},
                  {"main.q", "bool c;\nrequire \"{dir}/a.q\"\nvoid main() {\n\n  c = 3;\n}\n"}},
                 "error (line 2, file {dir}/b.q): " BOOL_FROM_INT "error (line 3, file {dir}/a.q): " BOOL_FROM_INT
                 "error (line 5, file {dir}/main.q): " BOOL_FROM_INT},
        FileCase{"SameFileTwice",
                 {{"lib.q", "void f() { c = 1; }\n"},
                  {"main.q", "bool c;\nrequire \"{dir}/lib.q\"\nvoid main() { c = 2; }\n"
                             "require \"{dir}/lib.q\"\n"}},
                 "error (line 1, file {dir}/lib.q): identifier redeclared\n"
                 "error (line 1, file {dir}/lib.q): " BOOL_FROM_INT "error (line 3, file {dir}/main.q): " BOOL_FROM_INT
                 "error (line 1, file {dir}/lib.q): " BOOL_FROM_INT},
        FileCase{"RemainderInRequiredFile",
                 {{"lib.q", "int x;\nvoid f() {\n  x = x % 2;\n}\n"},
                  {"main.q", "require \"{dir}/lib.q\"\nvoid main() { f(); }\n"}},
                 "error (line 3, file {dir}/lib.q): remainder needs constant operands\n"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.Name); });

// More files than a node's own file number holds: the later ones are named
// as well.
TEST(ErrorFilesBeyondTheNodeLimit, NameTheirFiles) {
  SourceDir dir;
  const int files = 300;
  std::string main = "bool b;\n";
  std::string expected;
  for (int i = 1; i <= files; ++i) {
    const std::string name = "lib" + std::to_string(i) + ".q";
    const std::string path = dir.Write(name, "void f" + std::to_string(i) + "() {\n  b = 1;\n  b = 2 % 2;\n}\n");
    main += "require \"" + path + "\"\n";
    expected += "error (line 2, file " + path + "): " BOOL_FROM_INT;
    expected += "error (line 3, file " + path + "): " BOOL_FROM_INT;
  }
  const std::string mainPath = dir.Write("main.q", main + "void main() {\n  b = 3;\n}\n");
  expected += "error (line " + std::to_string(files + 3) + ", file " + mainPath + "): " BOOL_FROM_INT;
  EXPECT_EQ(Compile(mainPath), expected);
}

}  // namespace
}  // namespace quarn::parser_test
