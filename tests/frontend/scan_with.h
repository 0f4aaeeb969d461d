#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "LexLib/lexlib.h"
#include "support/temp_dir.h"

namespace quarn::testing {

// Scans [text] as main.q from start condition [start], taking each token
// from [next]; one line per token: its number, yytext and yylineno, then
// what was printed (with the temporary folder's path taken out).
template <class NextToken>
std::string ScanWith(NextToken next, const std::string& text, int32_t start) {
  TempDir dir;
  ::testing::internal::CaptureStdout();
  ResetScanner();
  OpenInput(dir.Write("main.q", text));
  yylineno = 1;
  yystart(start);
  std::string out;
  for (int n = 0; n < 100000; ++n) {
    const int32_t token = next();
    out += std::to_string(token) + " [" + yytext.str() + "] " + std::to_string(yylineno) + "\n";
    if (token == 0) break;
  }
  ResetScanner();
  std::string printed = ::testing::internal::GetCapturedStdout();
  if (const size_t at = printed.find(dir.Path().string()); at != std::string::npos)
    printed.erase(at, dir.Path().string().size());
  return out + printed;
}

}  // namespace quarn::testing
