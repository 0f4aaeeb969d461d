#pragma once

#include <cstdio>
#include <string>

namespace quarn::testing {

// [text] as one word of a shell command line.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs [command] with the shell; returns its standard output and error with
// carriage returns dropped.
inline std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<could not run: " + command + ">";
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  std::string clean;
  for (char c : output)
    if (c != '\r') clean += c;
  return clean;
}

}  // namespace quarn::testing
