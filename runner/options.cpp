/*
 * Reads the command line from left to right into one Options value. Words are taken as options
 * until a program is found; the words left over are copied unread as the script's arguments.
 * Requests for information return at once and need no program. Valid stays false until a path
 * succeeds, so the caller must check it before using the options.
 */
#include "runner/options.h"

#include <charconv>
#include <string_view>

namespace quarn::runner {

namespace {

// A decimal count from [low] to [high], nothing else on the word.
bool ReadCount(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  // The empty test must come first, since front() needs a character. A sign or leading space is
  // refused.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Overflow sets the error, and a tail as in 12x leaves stop short of end. A number out of range
  // has already been stored in value, so use it only after true.
  return error == std::errc() && stop == end && value >= low && value <= high;
}

// Splits "--name=value" into its two parts; a word without "=" has no value.
bool SplitAssigned(std::string_view word, std::string_view& name, std::string_view& value) {
  // Splits at the first equals sign, so a value may contain more of them. Without one, both
  // outputs keep what the caller put there.
  const size_t equals = word.find('=');
  if (equals == std::string_view::npos) return false;
  name = word.substr(0, equals);
  value = word.substr(equals + 1);
  return true;
}

}  // namespace

ParsedOptions ParseOptions(int argc, const char* const* argv) {
  ParsedOptions parsed;
  Options& options = parsed.Value;
  // Returns a copy with Valid still false; options read before the error remain in it.
  auto fail = [&](std::string error) {
    parsed.Error = std::move(error);
    return parsed;
  };

  int i = 1;
  bool haveProgram = false;
  while (i < argc && !haveProgram) {
    const std::string_view word = argv[i];
    std::string_view name = word;
    std::string_view value;
    // Only words starting with two dashes are split, so a program file named a=b.q stays whole.
    const bool assigned = word.starts_with("--") && SplitAssigned(word, name, value);
    // The value of an option that takes one: after "=" or the next word.
    auto takeValue = [&](std::string_view& out) {
      if (assigned) {
        out = value;
        return true;
      }
      // Moves i onto the value word, and the option's own ++i then steps past it. After --stack=64
      // there is no extra word, so i moves just once.
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };

    if (word == "--") {
      ++i;
      if (i >= argc) return fail("no program after --");
      // Taken without looking at its form, so even a word such as -e is a file name here.
      options.ProgramPath = argv[i++];
      haveProgram = true;
    } else if (name == "--help" || name == "-h") {
      if (assigned) return fail("--help takes no value");
      // Later words are not examined, but an error in an earlier one has already ended the parse.
      options.What = Options::Action::Help;
      parsed.Valid = true;
      return parsed;
    } else if (name == "--version") {
      if (assigned) return fail("--version takes no value");
      options.What = Options::Action::Version;
      parsed.Valid = true;
      return parsed;
    } else if (name == "--methods") {
      if (assigned) return fail("--methods takes no value");
      options.What = Options::Action::Methods;
      parsed.Valid = true;
      return parsed;
    } else if (name == "--max-steps") {
      std::string_view text;
      if (!takeValue(text)) return fail("--max-steps needs a number");
      // The lower bound is 1 because a MaxSteps of 0 stands for no limit.
      if (!ReadCount(text, 1, UINT64_MAX, options.MaxSteps))
        return fail("--max-steps needs a number of 1 or more, not '" + std::string(text) + "'");
      ++i;
    } else if (name == "--stack") {
      std::string_view text;
      uint64_t cells = 0;
      if (!takeValue(text)) return fail("--stack needs a number of cells");
      if (!ReadCount(text, 1, kMaxStackCells, cells))
        return fail("--stack needs a number of cells from 1 to " + std::to_string(kMaxStackCells) + ", not '" +
                    std::string(text) + "'");
      // The cast cannot lose anything: the upper bound just checked is itself an int32_t.
      options.StackCells = static_cast<int32_t>(cells);
      ++i;
    } else if (word == "-e") {
      if (i + 1 >= argc) return fail("-e needs the source text of a program");
      options.FromSnippet = true;
      options.ProgramPath = kSnippetName;
      options.SnippetText = argv[i + 1];
      // Passes both -e and its text, leaving i on the first script argument.
      i += 2;
      haveProgram = true;
    } else if (word.size() > 1 && word.front() == '-') {
      return fail("unknown option '" + std::string(word) + "'");
    } else {
      // A lone dash also lands here, as the option test above requires more than one character.
      options.ProgramPath = std::string(word);
      ++i;
      haveProgram = true;
    }
  }
  if (!haveProgram) return fail("no program given");
  // In "prog.q --help" the second word therefore goes to the script.
  for (; i < argc; ++i) options.Arguments.emplace_back(argv[i]);
  parsed.Valid = true;
  return parsed;
}

// The default stack size is inserted from its constant, 1 << 20, and shows as 1048576.
std::string HelpText() {
  return "usage: quarn [options] prog.q [args...]   compile prog.q in memory and run its main\n"
         "       quarn [options] prog.cod [args...] run a code file written by qasm\n"
         "       quarn [options] -e SOURCE [args...] run the program SOURCE; without a main\n"
         "                                            it is the body of one\n"
         "\n"
         "The program's output is its own: do x; prints the text of x and a line end.\n"
         "The script reads its arguments with argc() and argv(i) (argv(0) is the\n"
         "program's name); GETC pushes them joined by single spaces.\n"
         "\n"
         "options:\n"
         "  --max-steps N  stop with an error after N instructions\n"
         "  --stack N      a data stack of N cells (default " +
         std::to_string(kDefaultStackCells) +
         ")\n"
         "  --methods      list the standard host methods a script may declare\n"
         "  --help         show this text\n"
         "  --version      show the version\n"
         "  --             the next word is the program, also when it starts with -\n"
         "\n"
         "exit status: 0 when main ended, 1 after a compile error or a run-time fault,\n"
         "2 after a usage error.\n";
}

}  // namespace quarn::runner
