/*
 * Tests the command-line reader of quarn as a table of word lists. Ok and Bad build the cases: Ok
 * states the program, its arguments and the settings, Bad the exact usage error. The test puts the
 * program name in front of the words, calls ParseOptions and compares one side or the other,
 * depending on whether an error is expected. No program is started and no file is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/options.h"

namespace quarn::runner {
namespace {

// One command line and what the reader makes of it: the program, its
// arguments and the settings, or the usage error.
struct Case {
  std::vector<const char*> Words;
  std::string Program;
  std::vector<std::string> Arguments;
  uint64_t MaxSteps = 0;
  int32_t Stack = kDefaultStackCells;
  // An empty Error marks a line that must be accepted; otherwise the other expectations are not
  // looked at.
  std::string Error;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "quarn";
  for (const char* word : c.Words) *out << " " << word;
}

class OptionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(OptionsTest, ReadsTheCommandLine) {
  const Case& c = GetParam();
  std::vector<const char*> argv{"quarn"};
  // The vector holds no null pointer after the last word, so the reader has to go by the count.
  argv.insert(argv.end(), c.Words.begin(), c.Words.end());
  const ParsedOptions parsed = ParseOptions(static_cast<int>(argv.size()), argv.data());
  if (!c.Error.empty()) {
    EXPECT_FALSE(parsed.Valid);
    EXPECT_EQ(parsed.Error, c.Error);
    return;
  }
  // ASSERT stops here, so that a refused line shows its error and not a row of mismatched
  // settings.
  ASSERT_TRUE(parsed.Valid) << parsed.Error;
  EXPECT_EQ(parsed.Value.ProgramPath, c.Program);
  EXPECT_EQ(parsed.Value.Arguments, c.Arguments);
  EXPECT_EQ(parsed.Value.MaxSteps, c.MaxSteps);
  EXPECT_EQ(parsed.Value.StackCells, c.Stack);
}

Case Ok(std::vector<const char*> words, std::string program, std::vector<std::string> arguments = {},
        uint64_t steps = 0, int32_t stack = kDefaultStackCells) {
  return Case{std::move(words), std::move(program), std::move(arguments), steps, stack, ""};
}
Case Bad(std::vector<const char*> words, std::string error) {
  return Case{std::move(words), "", {}, 0, kDefaultStackCells, std::move(error)};
}

// The numbers sit at the edges: 0 is too small for both options, 16777217 is one above the largest
// stack, and twenty nines do not fit in 64 bits. After -e the source text takes the place of the
// first program argument, and ProgramPath becomes "-e".
INSTANTIATE_TEST_SUITE_P(Lines, OptionsTest, ::testing::Values(
    Ok({"prog.q"}, "prog.q"),
    Ok({"prog.q", "a", "--stack", "-e"}, "prog.q", {"a", "--stack", "-e"}),  // options end at the program
    Ok({"--max-steps", "100", "prog.cod"}, "prog.cod", {}, 100),
    Ok({"--max-steps=7", "--stack=64", "p.q", "x"}, "p.q", {"x"}, 7, 64),
    Ok({"--", "-odd.q", "x"}, "-odd.q", {"x"}),
    Ok({"-e", "do 1;", "x", "y"}, "-e", {"x", "y"}),
    Bad({}, "no program given"),
    Bad({"--bogus", "p.q"}, "unknown option '--bogus'"),
    Bad({"-x"}, "unknown option '-x'"),
    Bad({"--max-steps"}, "--max-steps needs a number"),
    Bad({"--max-steps", "0", "p.q"}, "--max-steps needs a number of 1 or more, not '0'"),
    Bad({"--max-steps", "-5", "p.q"}, "--max-steps needs a number of 1 or more, not '-5'"),
    Bad({"--max-steps", "12x", "p.q"}, "--max-steps needs a number of 1 or more, not '12x'"),
    Bad({"--max-steps", "99999999999999999999", "p.q"},
        "--max-steps needs a number of 1 or more, not '99999999999999999999'"),
    Bad({"--stack", "0", "p.q"}, "--stack needs a number of cells from 1 to 16777216, not '0'"),
    Bad({"--stack", "16777217", "p.q"}, "--stack needs a number of cells from 1 to 16777216, not '16777217'"),
    Bad({"--stack"}, "--stack needs a number of cells"),
    Bad({"-e"}, "-e needs the source text of a program"),
    Bad({"--"}, "no program after --"),
    Bad({"--help=yes"}, "--help takes no value")));

TEST(Options, HelpVersionAndMethodsNeedNoProgram) {
  for (const char* word : {"--help", "--version", "--methods"}) {
    // The option stands alone, so Valid shows that the error for a missing program is not raised.
    const char* argv[] = {"quarn", word};
    const ParsedOptions parsed = ParseOptions(2, argv);
    EXPECT_TRUE(parsed.Valid) << word;
  }
}

}  // namespace
}  // namespace quarn::runner
