#include "compiler/diagnostics.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "LexLib/lexlib.h"
#include "quarn/q_exception.h"

namespace quarn {

bool ErrorFlag = false;

namespace {

// Lines wait here until the buffer is full. A stream sink gets every line at
// once (callers read the stream while it is set); a file sink gets blocks.
// Held output grows the buffer instead.
constexpr size_t kFileBlockSize = 1 << 20;

std::ostream* output_stream = nullptr;
std::FILE* output_file = nullptr;
char* pending = nullptr;
size_t pending_capacity = 0;
size_t pending_size = 0;
bool holding = false;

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
  WriteOut(pending, size);
}

// Held output of a big program runs to many megabytes: buffers of that
// size are offered to the system as huge pages, which saves page faults.
constexpr size_t kHugePage = size_t{2} << 20;

char* NewBuffer(size_t capacity) {
  void* bytes = nullptr;
  if (capacity % kHugePage == 0) {
    bytes = std::aligned_alloc(kHugePage, capacity);
#ifdef MADV_HUGEPAGE
    if (bytes != nullptr) ::madvise(bytes, capacity, MADV_HUGEPAGE);
#endif
  } else {
    bytes = std::malloc(capacity);
  }
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

// Makes room for [size] more bytes, writing out a full block first unless
// the output is held.
char* Room(size_t size) {
  if (!holding && pending_size > 0 && pending_size + size > kFileBlockSize) WritePending();
  if (pending_size + size > pending_capacity) {
    size_t capacity = pending_capacity == 0 ? kFileBlockSize : pending_capacity;
    while (capacity < pending_size + size) capacity *= 2;
    char* grown = NewBuffer(capacity);
    if (pending_size > 0) std::memcpy(grown, pending, pending_size);
    std::free(pending);
    pending = grown;
    pending_capacity = capacity;
  }
  return pending + pending_size;
}

void Commit(size_t size) {
  if (output_stream == nullptr && output_file == nullptr) return;
  pending_size += size;
  if (output_stream != nullptr && !holding) WritePending();
}

}  // namespace

void SemanticError(int32_t line, const std::string& message) {
  std::printf("error (line %d, file %s): %s\n", static_cast<int>(line), yyfilename.c_str(), message.c_str());
  ErrorFlag = true;
}

void SetOutputSink(std::ostream* sink) {
  pending_size = 0;
  holding = false;
  output_file = nullptr;
  output_stream = sink;
}

void SetOutputFile(std::FILE* file) {
  pending_size = 0;
  holding = false;
  output_stream = nullptr;
  output_file = file;
}

void EmitLine(std::string_view text) {
  if (output_stream == nullptr && output_file == nullptr) return;
  char* at = Room(text.size() + 2);
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  Commit(text.size() + 2);
}

char* LineRoom(size_t size) { return Room(size + 2); }

void CommitLine(char* end) {
  end[0] = '\r';
  end[1] = '\n';
  Commit(static_cast<size_t>(end + 2 - (pending + pending_size)));
}

void HoldOutput() { holding = true; }

void ReleaseHeldOutput() {
  holding = false;
  if (pending_size > 0) WritePending();
}

void DropHeldOutput() {
  holding = false;
  pending_size = 0;
}

void FlushOutput() {
  if (pending_size > 0) WritePending();
  if (output_file != nullptr && std::fflush(output_file) != 0) WriteFailed();
}

void ResetDiagnostics() {
  ErrorFlag = false;
  holding = false;
  output_stream = nullptr;
  output_file = nullptr;
  pending_size = 0;
}

}  // namespace quarn
