#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "LexLib/lexlib.h"
#include "LexLib/scanner_state.h"
#include "fsys/file_reader.h"

namespace quarn {

std::string yyfilename;
int32_t yylineno = 0;

namespace lexlib {
namespace {

// Slot 0 holds the main file; the top file is InputStack[InputDepth - 1].
std::array<std::unique_ptr<QFileReader>, kMaxInputDepth> InputStack;
int32_t InputDepth = 0;
int32_t OpenedInputs = 0;

QFileReader* TopFile() { return InputDepth > 0 ? InputStack[InputDepth - 1].get() : nullptr; }

// Puts the top file's next line and a newline into the empty buffer, stacked
// so that the line comes out first, in order.
void FetchLine(QFileReader& file) {
  static std::string line;
  yylineno = file.Line;
  file.ReadLine(line);
  char* out = InputBuffer.Chars.data();
  out[0] = '\n';
  const size_t length = line.size();
  for (size_t i = 0; i < length; ++i) out[length - i] = line[i];
  InputBuffer.Top = static_cast<int32_t>(length + 1);
}

}  // namespace

PushBackBuffer InputBuffer;

char get_char_from_file() {
  QFileReader* file = TopFile();
  if (file != nullptr && !file->EndOfFile()) FetchLine(*file);
  return InputBuffer.Top > 0 ? InputBuffer.Chars[--InputBuffer.Top] : 0;
}

bool yywrap() {
  if (InputDepth == 0) return true;
  InputStack[--InputDepth].reset();
  QFileReader* outer = TopFile();
  if (outer == nullptr) return true;
  yylineno = outer->Line;
  InputBuffer.Top = 0;
  yyfilename = outer->FileName;
  return false;
}

void ClearBuffer() { InputBuffer.Top = 0; }

void fatal(const std::string& message) {
  std::printf("LexLib: %s\n", message.c_str());
  std::fflush(stdout);
  std::exit(1);
}

void CloseAllInputs() {
  while (InputDepth > 0) InputStack[--InputDepth].reset();
  OpenedInputs = 0;
}

}  // namespace lexlib

// The buffer is left alone: the rest of the current line is scanned before
// the new file's first line, already under the new file's name.
void OpenInput(const std::string& fileName) {
  using namespace lexlib;
  std::unique_ptr<QFileReader> file;
  if (OpenedInputs >= kMaxOpenedInputs) {
    std::printf("Could not open %s: more than %d files opened\n", fileName.c_str(), static_cast<int>(kMaxOpenedInputs));
    return;
  }
  if (InputDepth < kMaxInputDepth) {
    try {
      file = std::make_unique<QFileReader>(fileName);
    } catch (const std::exception&) {
      file.reset();
    }
  }
  if (file == nullptr) {
    std::printf("Could not open %s\n", fileName.c_str());
    return;
  }
  yyfilename = file->FileName;
  yylineno = 0;
  ++OpenedInputs;
  InputStack[InputDepth++] = std::move(file);
}

}  // namespace quarn
