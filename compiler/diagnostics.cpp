#include "compiler/diagnostics.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "LexLib/lexlib.h"
#include "quarn/q_exception.h"

namespace quarn {

bool ErrorFlag = false;

namespace {

// Lines wait here until the buffer is full. A stream sink gets every line at
// once (callers read the stream while it is set); a file sink gets blocks.
// Held output fills one chunk after the other instead, so nothing is ever
// copied to a bigger buffer.
constexpr size_t kFileBlockSize = 1 << 20;
// Chunks are huge pages, which saves page faults on many megabytes.
constexpr size_t kChunkSize = size_t{2} << 20;

struct Chunk {
  char* Bytes;
  size_t Size;
};

std::ostream* output_stream = nullptr;
std::FILE* output_file = nullptr;
char* pending = nullptr;
size_t pending_capacity = 0;
size_t pending_size = 0;
bool holding = false;
std::vector<Chunk> held;  // full chunks of held output, in order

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

// Frees the full chunks, also when writing them fails.
struct HeldChunks {
  std::vector<Chunk> Chunks = std::move(held);
  HeldChunks() { held.clear(); }
  ~HeldChunks() {
    for (const Chunk& chunk : Chunks) std::free(chunk.Bytes);
  }
};

void DropHeldChunks() { HeldChunks dropped; }

char* NewChunk(size_t capacity) {
  void* bytes = std::aligned_alloc(kChunkSize, capacity);
#ifdef MADV_HUGEPAGE
  if (bytes != nullptr) ::madvise(bytes, capacity, MADV_HUGEPAGE);
#endif
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

// Makes room for [size] more bytes: writes out a full block first, or, when
// the output is held, sets a full chunk aside.
char* Room(size_t size) {
  if (!holding && pending_size > 0 && pending_size + size > kFileBlockSize) WritePending();
  if (pending_size + size > pending_capacity) {
    const size_t capacity = (size + kChunkSize - 1) / kChunkSize * kChunkSize;
    char* chunk = NewChunk(capacity);
    if (pending_size > 0) {
      held.push_back(Chunk{pending, pending_size});
    } else {
      std::free(pending);
    }
    pending = chunk;
    pending_capacity = capacity;
    pending_size = 0;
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
  DropHeldOutput();
  output_file = nullptr;
  output_stream = sink;
}

void SetOutputFile(std::FILE* file) {
  DropHeldOutput();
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
  HeldChunks chunks;
  for (const Chunk& chunk : chunks.Chunks) WriteOut(chunk.Bytes, chunk.Size);
  if (pending_size > 0) WritePending();
}

void DropHeldOutput() {
  holding = false;
  pending_size = 0;
  DropHeldChunks();
}

void FlushOutput() {
  if (!holding && pending_size > 0) WritePending();
  if (output_file != nullptr && std::fflush(output_file) != 0) WriteFailed();
}

void ResetDiagnostics() {
  ErrorFlag = false;
  DropHeldOutput();
  output_stream = nullptr;
  output_file = nullptr;
}

}  // namespace quarn
