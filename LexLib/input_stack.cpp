#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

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

// Puts the top file's next line and a newline into the empty buffer, so
// that they end at its top.
void FetchLine(QFileReader& file) {
  yylineno = file.Line;
  char* top = InputBuffer.Chars.data() + kInputBufferSize;
  const int32_t length = file.ReadLineBefore(top - 1);
  top[-1] = '\n';
  InputBuffer.Pos = kInputBufferSize - 1 - length;
}

}  // namespace

PushBackBuffer InputBuffer;

void FillFromFile() {
  QFileReader* file = TopFile();
  if (file != nullptr && !file->EndOfFile()) FetchLine(*file);
}

bool yywrap() {
  if (InputDepth == 0) return true;
  InputStack[--InputDepth].reset();
  QFileReader* outer = TopFile();
  if (outer == nullptr) return true;
  yylineno = outer->Line;
  ClearBuffer();
  yyfilename = outer->FileName;
  return false;
}

MessageSink message_sink = nullptr;

void Say(const std::string& line, const std::string& file, int32_t lineNumber) {
  if (message_sink != nullptr)
    message_sink(line, file, lineNumber);
  else
    std::printf("%s\n", line.c_str());
}

void fatal(const std::string& message) {
  Say("LexLib: " + message, yyfilename, yylineno);
  if (message_sink != nullptr) throw ScannerStopped{message};
  std::fflush(stdout);
  std::exit(1);
}

void CloseAllInputs() {
  while (InputDepth > 0) InputStack[--InputDepth].reset();
  OpenedInputs = 0;
}

}  // namespace lexlib

void SetMessageSink(MessageSink sink) { lexlib::message_sink = sink; }

namespace {

// Pushes the reader [open] makes for [fileName]. The buffer is left alone:
// the rest of the current line is scanned before the new file's first line,
// already under the new file's name.
template <class Open>
bool PushInput(const std::string& fileName, Open open) {
  using namespace lexlib;
  std::unique_ptr<QFileReader> file;
  if (OpenedInputs >= kMaxOpenedInputs) {
    Say("Could not open " + fileName + ": more than " + std::to_string(kMaxOpenedInputs) + " files opened", fileName, 0);
    return false;
  }
  if (InputDepth < kMaxInputDepth) {
    try {
      file = open();
    } catch (const std::exception&) {
      file.reset();
    }
  }
  if (file == nullptr) {
    Say("Could not open " + fileName, fileName, 0);
    return false;
  }
  yyfilename = file->FileName;
  yylineno = 0;
  ++OpenedInputs;
  InputStack[InputDepth++] = std::move(file);
  return true;
}

}  // namespace

bool OpenInput(const std::string& fileName) {
  return PushInput(fileName, [&] { return std::make_unique<QFileReader>(fileName); });
}

bool OpenInputText(const std::string& fileName, std::string text) {
  return PushInput(fileName, [&] { return std::make_unique<QFileReader>(fileName, std::move(text)); });
}

bool OpenInputView(const std::string& fileName, std::string_view text) {
  return PushInput(fileName, [&] { return std::make_unique<QFileReader>(fileName, QFileReader::Borrowed{text}); });
}

}  // namespace quarn
