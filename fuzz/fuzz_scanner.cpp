// libFuzzer harness: arbitrary bytes as a source text for the compiler's
// scanner, which runs its automaton as code; the same text is scanned by the
// engine over the automaton's lists, and the two must give the same tokens,
// texts, line numbers and messages, and stop alike. The first byte picks the
// start condition; the text may require nothing, as the scanner alone reads it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "LexLib/derived_engine.h"
#include "LexLib/lexlib.h"
#include "compiler/tokens.h"

#include "lexer_tables.inc"
#include "lexer_table_lists.inc"

namespace {

std::string g_said;

void KeepMessage(const std::string& line, const std::string&, int32_t lineNumber) {
  g_said += std::to_string(lineNumber) + ": " + line + "\n";
}

// The tokens of [text] from [start], with what the scanner said.
template <class NextToken>
std::string Scan(NextToken next, std::string_view text, int32_t start) {
  g_said.clear();
  quarn::ResetScanner();
  quarn::OpenInputView("main.q", text);
  quarn::yystart(start);
  std::string out;
  try {
    // Each token takes at least one character, or ends the input.
    for (size_t n = 0; n <= text.size() + 1; ++n) {
      const int32_t token = next();
      out += std::to_string(token) + " [" + quarn::yytext.str() + "] " + std::to_string(quarn::yylineno) + "\n";
      if (token == 0) break;
    }
  } catch (const quarn::ScannerStopped& stop) {
    out += "stopped: " + stop.Message + "\n";
  } catch (const std::exception& error) {
    // A line too long for the reader.
    out += std::string("failed: ") + error.what() + "\n";
  }
  quarn::ResetScanner();
  return out + g_said;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr int32_t kStarts[] = {quarn::scNormal, quarn::scInString, quarn::scInComment, quarn::scInitial};
  const int32_t start = kStarts[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  quarn::SetMessageSink(&KeepMessage);
  quarn::LexAutomaton lists = quarn::lexer_tables::kAutomaton;
  lists.Next = nullptr;
  lists.StateInfo = nullptr;
  const std::string asCode =
      Scan([] { return quarn::lexlib::RunDirectCoded(quarn::lexer_tables::DerivedTables{}); }, text, start);
  const std::string listed = Scan([&] { return quarn::RunScanner(lists); }, text, start);
  quarn::SetMessageSink(nullptr);
  if (asCode != listed) std::abort();
  return 0;
}
