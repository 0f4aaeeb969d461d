#include "compiler/diagnostics.h"

#include <cstring>
#include <memory>
#include <ostream>

#include "LexLib/lexlib.h"
#include "quarn/q_exception.h"

namespace quarn {

bool ErrorFlag = false;

namespace {

// Lines wait here until the buffer is full. A stream sink gets every line at
// once (callers read the stream while it is set); a file sink gets blocks.
constexpr size_t kFileBlockSize = 1 << 20;

std::ostream* output_stream = nullptr;
std::FILE* output_file = nullptr;
std::unique_ptr<char[]> pending(new char[kFileBlockSize]);
size_t pending_size = 0;

[[noreturn]] void WriteFailed() { throw QException("compiler:EmitLine", "could not write the output file"); }

void WriteOut(const char* data, size_t size) {
  if (output_stream != nullptr) {
    output_stream->write(data, static_cast<std::streamsize>(size));
    if (!*output_stream) WriteFailed();
  } else if (output_file != nullptr && size > 0) {
    if (std::fwrite(data, 1, size, output_file) != size) WriteFailed();
  }
}

void WritePending() {
  size_t size = pending_size;
  pending_size = 0;
  WriteOut(pending.get(), size);
}

}  // namespace

void SemanticError(int32_t line, const std::string& message) {
  std::printf("error (line %d, file %s): %s\n", static_cast<int>(line), yyfilename.c_str(), message.c_str());
  ErrorFlag = true;
}

void SetOutputSink(std::ostream* sink) {
  pending_size = 0;
  output_file = nullptr;
  output_stream = sink;
}

void SetOutputFile(std::FILE* file) {
  pending_size = 0;
  output_stream = nullptr;
  output_file = file;
}

void EmitLine(std::string_view text) {
  if (output_stream == nullptr && output_file == nullptr) return;
  const size_t size = text.size() + 2;
  if (pending_size + size > kFileBlockSize) {
    WritePending();
    if (size > kFileBlockSize) {
      WriteOut(text.data(), text.size());
      WriteOut("\r\n", 2);
      return;
    }
  }
  char* at = pending.get() + pending_size;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  pending_size += size;
  if (output_stream != nullptr) WritePending();
}

void FlushOutput() {
  if (pending_size > 0) WritePending();
  if (output_file != nullptr && std::fflush(output_file) != 0) WriteFailed();
}

void ResetDiagnostics() {
  ErrorFlag = false;
  output_stream = nullptr;
  output_file = nullptr;
  pending_size = 0;
}

}  // namespace quarn
