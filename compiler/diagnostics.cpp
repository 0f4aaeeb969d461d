#include "compiler/diagnostics.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "LexLib/lexlib.h"
#include "quarn/q_exception.h"

namespace quarn {

bool ErrorFlag = false;
LineBuffer line_buffer;

namespace {

// Lines wait here until the buffer is full. A stream sink gets every line at
// once (callers read the stream while it is set); a file sink gets blocks.
// Held output for a stream fills one chunk after the other instead, so
// nothing is ever copied to a bigger buffer. A regular file is written on
// while output is held, and cut back to where holding began when the held
// output is dropped: the output then never waits in memory.
constexpr size_t kFileBlockSize = 1 << 20;
// Chunks are huge pages, which saves page faults on many megabytes.
constexpr size_t kChunkSize = size_t{2} << 20;

struct Chunk {
  char* Bytes;
  size_t Size;
};

std::ostream* output_stream = nullptr;
std::FILE* output_file = nullptr;
bool file_can_shrink = false;  // output_file is a regular file
off_t file_size = 0;           // bytes written to output_file
char* pending = nullptr;
size_t pending_capacity = 0;
// The end of the lines in pending is line_buffer.At.
size_t PendingSize() { return pending == nullptr ? 0 : static_cast<size_t>(line_buffer.At - pending); }
void SetPendingSize(size_t size) { line_buffer.At = pending + size; }
bool holding = false;
off_t hold_start = 0;          // file_size when holding began
bool held_write_failed = false;  // reported when the held output is released
std::vector<Chunk> held;  // full chunks of held output, in order

// Held lines go on to a file that can be cut back; only a stream, or a file
// that cannot, keeps them in memory.
bool HoldingInMemory() { return holding && !(output_file != nullptr && file_can_shrink); }

[[noreturn]] void WriteFailed() { throw QException("compiler:EmitLine", "could not write the output file"); }

// A failed write while output is held counts only if the output is kept:
// dropped output reports no failure, as when it was never written.
void WriteOut(const char* data, size_t size) {
  if (output_stream != nullptr) {
    output_stream->write(data, static_cast<std::streamsize>(size));
    if (!*output_stream) WriteFailed();
  } else if (output_file != nullptr && size > 0) {
    if (holding && held_write_failed) return;
    if (std::fwrite(data, 1, size, output_file) != size) {
      if (!holding) WriteFailed();
      held_write_failed = true;
    }
    file_size += static_cast<off_t>(size);
  }
}

void WritePending() {
  const size_t size = PendingSize();
  SetPendingSize(0);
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
// the output is held in memory, sets a full chunk aside.
char* Room(size_t size) {
  size_t pending_size = PendingSize();
  if (!HoldingInMemory() && pending_size > 0 && pending_size + size > kFileBlockSize) {
    WritePending();
    pending_size = 0;
  }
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
    SetPendingSize(0);
  }
  return line_buffer.At;
}

// Sets the bounds of LineRoom's and CommitLine's fast paths: lines fit below
// Limit without a block being written or a chunk set aside, and a line is
// committed by moving At alone when no sink needs it at once.
void UpdateLineBuffer() {
  const bool sink = output_stream != nullptr || output_file != nullptr;
  line_buffer.Direct = sink && (output_stream == nullptr || HoldingInMemory());
  if (pending == nullptr) {
    line_buffer.At = line_buffer.Limit = nullptr;
    return;
  }
  size_t limit = pending_capacity;
  if (!HoldingInMemory() && limit > kFileBlockSize) limit = kFileBlockSize;
  line_buffer.Limit = pending + limit;
}

void Commit(size_t size) {
  if (output_stream == nullptr && output_file == nullptr) return;
  line_buffer.At += size;
  if (output_stream != nullptr && !HoldingInMemory()) WritePending();
}

}  // namespace

void SemanticError(int32_t line, const std::string& message) { SemanticError(line, yyfilename, message); }

void SemanticError(int32_t line, const std::string& file, const std::string& message) {
  std::printf("error (line %d, file %s): %s\n", static_cast<int>(line), file.c_str(), message.c_str());
  ErrorFlag = true;
}

void SetOutputSink(std::ostream* sink) {
  DropHeldOutput();
  output_file = nullptr;
  output_stream = sink;
  UpdateLineBuffer();
}

void SetOutputFile(std::FILE* file) {
  DropHeldOutput();
  output_stream = nullptr;
  output_file = file;
  file_size = 0;
  struct stat info;
  file_can_shrink = file != nullptr && ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
                    std::ftell(file) == 0;
  UpdateLineBuffer();
}

void EmitLine(std::string_view text) {
  if (output_stream == nullptr && output_file == nullptr) return;
  char* at = LineRoom(text.size());
  std::memcpy(at, text.data(), text.size());
  CommitLine(at + text.size());
}

char* LineRoomSlow(size_t size) {
  char* at = Room(size + 2);
  UpdateLineBuffer();
  return at;
}

void CommitLineSlow(char* end) {
  Commit(static_cast<size_t>(end + 2 - line_buffer.At));
  UpdateLineBuffer();
}

void HoldOutput() {
  holding = true;
  hold_start = file_size;
  UpdateLineBuffer();
}

void ReleaseHeldOutput() {
  const bool failed = holding && held_write_failed;
  holding = false;
  held_write_failed = false;
  UpdateLineBuffer();
  if (failed) {
    SetPendingSize(0);
    WriteFailed();
  }
  HeldChunks chunks;
  for (const Chunk& chunk : chunks.Chunks) WriteOut(chunk.Bytes, chunk.Size);
  if (PendingSize() > 0) WritePending();
}

// What was written of held output is cut off again. Output that waited
// before holding began goes with it, as it does from memory.
void DropHeldOutput() {
  if (holding && output_file != nullptr && file_can_shrink && file_size > hold_start) {
    // Bytes still in the file's own buffer would land after the cut.
    std::fflush(output_file);
    if (::ftruncate(::fileno(output_file), hold_start) == 0 && std::fseek(output_file, hold_start, SEEK_SET) == 0)
      file_size = hold_start;
  }
  holding = false;
  held_write_failed = false;
  SetPendingSize(0);
  UpdateLineBuffer();
  DropHeldChunks();
}

void FlushOutput() {
  if (!HoldingInMemory() && PendingSize() > 0) WritePending();
  if (output_file != nullptr && std::fflush(output_file) != 0) WriteFailed();
}

void ResetDiagnostics() {
  ErrorFlag = false;
  DropHeldOutput();
  output_stream = nullptr;
  output_file = nullptr;
  UpdateLineBuffer();
}

}  // namespace quarn
