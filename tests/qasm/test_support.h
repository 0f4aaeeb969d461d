#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qasm/assembler.h"
#include "qasm/code_file.h"

namespace quarn::testing {

// Assembles [text], failing the test with the assembler's message if it does not.
inline CodeFile AssembleOrFail(std::string_view text) {
  CodeFile file;
  AssemblyError error;
  EXPECT_TRUE(Assemble(text, file, error)) << "line " << error.Line << ": " << error.Problem;
  return file;
}

inline std::string ImageOf(std::string_view text) { return SerializeCodeFile(AssembleOrFail(text)); }

// Bytes written as a list of small integers, for expected code.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

inline void AppendLE(std::vector<uint8_t>& bytes, int32_t value) { AppendInt32LE(bytes, value); }

inline std::string ToImage(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace quarn::testing
