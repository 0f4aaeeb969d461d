#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LexLib/lex_text.h"
#include "LexLib/table_layout.h"

namespace quarn {

// Scanner run-time state shown in diagnostics: the file being read and the
// number of the line most recently fetched from it.
extern std::string yyfilename;
extern int32_t yylineno;

// Pushes a source file on the input stack (at most 16 open files); says
// "Could not open " + name and returns false when it cannot.
bool OpenInput(const std::string& fileName);
// The same for a file whose contents [text] are at hand already.
bool OpenInputText(const std::string& fileName, std::string text);
// The same without a copy of [text], which must stay until the input is
// closed (by the end of the scan or ResetScanner).
bool OpenInputView(const std::string& fileName, std::string_view text);

// Where the scanner's messages go, one [line] each without its line end,
// with the [file] and [lineNumber] it is about (0 when none): standard
// output while no sink is set. With a sink set, a fatal stop
// (lexlib::fatal) says its message there and throws ScannerStopped instead
// of ending the process, so a compilation inside a host can fail alone.
using MessageSink = void (*)(const std::string& line, const std::string& file, int32_t lineNumber);
void SetMessageSink(MessageSink sink);
struct ScannerStopped {
  std::string Message;  // the text after "LexLib: "
};

// Selects the start condition for the following tokens.
void yystart(int32_t state);

// Limits of the run-time (the table limits are in table_layout.h).
constexpr int32_t kMaxInputDepth = 16;
// Files opened in all between two resets. Nesting is bounded by
// kMaxInputDepth, but a file that requires itself several times would fan
// out exponentially without a bound on the total.
constexpr int32_t kMaxOpenedInputs = 1'024;
constexpr int32_t kInputBufferSize = 32'768;

// Runs [automaton] until an action sets a token; returns its number, or 0 at
// the end of all input (the scanner is then cleared). Longest match wins; on
// equal length the lower rule number. Characters that start no match are
// dropped.
int32_t RunScanner(const LexAutomaton& automaton);

// For the rules' actions: the matched text, the token to return, and the
// push-back of all but the first [n] characters of yytext.
extern LexText yytext;
namespace lexlib {
extern bool yydone;
extern int32_t yyretval;
}  // namespace lexlib
inline void yyreturn(int32_t token) {
  lexlib::yyretval = token;
  lexlib::yydone = true;
}
inline void yyreturnc(char c) { yyreturn(static_cast<unsigned char>(c)); }
void yyless(int32_t n);

// Closes every open file and clears the scanner, yyfilename and yylineno, as
// at program start (one compilation after another in the same process).
void ResetScanner();

namespace lexlib {
// Says "LexLib: " + message and ends the process with exit code 1 (or, with
// a message sink set, throws ScannerStopped).
[[noreturn]] void fatal(const std::string& message);
}  // namespace lexlib

}  // namespace quarn
