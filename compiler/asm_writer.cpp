#include "compiler/asm_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ostream>

#include "fsys/huge_pages.h"
#include "quarn/q_exception.h"

namespace quarn {

namespace {

// Lines wait in memory until a block is full. A stream sink gets every line
// at once; a file sink gets blocks. Held output for a stream fills one chunk
// after the other instead, so nothing is ever copied to a bigger buffer. A
// regular file is written on while output is held, and cut back to where
// holding began when the held output is discarded: the output then never
// waits in memory.
constexpr size_t kFileBlockSize = 1 << 20;
// Chunks are huge pages, which saves page faults on many megabytes. The
// header, a small part, takes small ones, which are not resident as a whole.
constexpr size_t kChunkSize = kHugePageSize;
constexpr size_t kHeaderChunkSize = size_t{64} << 10;

[[noreturn]] void WriteFailed() { throw QException("compiler:EmitLine", "could not write the output file"); }

char* NewChunk(size_t capacity) { return static_cast<char*>(AllocateBytes(capacity)); }

}  // namespace

AsmWriter::~AsmWriter() {
  FreeHeldChunks(held_);
  FreeHeldChunks(body_.Chunks);
  std::free(pending_);
  std::free(body_.Pending);
}

// Held lines go on to a file that can be cut back; only a stream, or a file
// that cannot, keeps them in memory, and so does a body whose header is
// still to come.
bool AsmWriter::HoldingInMemory() const {
  return (holding_ || keepText_) && !(file_ != nullptr && fileCanShrink_ && !bodyFirst_);
}

// A failed write while output is held counts only if the output is kept:
// discarded output reports no failure, as when it was never written.
void AsmWriter::WriteOut(const char* data, size_t size) {
  if (stream_ != nullptr) {
    stream_->write(data, static_cast<std::streamsize>(size));
    if (!*stream_) WriteFailed();
    hash_.Update(data, size);
  } else if (file_ != nullptr && size > 0) {
    if (holding_ && heldWriteFailed_) return;
    if (std::fwrite(data, 1, size, file_) != size) {
      if (!holding_) WriteFailed();
      heldWriteFailed_ = true;
    }
    fileSize_ += static_cast<off_t>(size);
    hash_.Update(data, size);
  }
}

void AsmWriter::WritePending() {
  const size_t size = PendingSize();
  SetPendingSize(0);
  WriteOut(pending_, size);
}

void AsmWriter::FreeHeldChunks(std::vector<Chunk>& chunks) {
  for (const Chunk& chunk : chunks) std::free(chunk.Bytes);
  chunks.clear();
}

std::string AsmText::Joined() const {
  std::string text;
  text.reserve(Size());
  for (const std::string_view piece : pieces_) text.append(piece);
  return text;
}

size_t AsmText::ReadOut(char* into, size_t size) {
  size_t count = 0;
  while (count < size && readPiece_ < pieces_.size()) {
    const std::string_view rest = pieces_[readPiece_].substr(readAt_);
    const size_t step = std::min(size - count, rest.size());
    std::memcpy(into + count, rest.data(), step);
    count += step;
    readAt_ += step;
    if (readAt_ == pieces_[readPiece_].size()) {
      blocks_[readPiece_].reset();
      ++readPiece_;
      readAt_ = 0;
    }
  }
  return count;
}

// Writes out what waits when the text is kept: the held chunks and the
// pending one move to text_ as they are. Nothing has moved when it throws.
void AsmWriter::KeepChunks() {
  const size_t pendingSize = PendingSize();
  const size_t count = held_.size() + (pendingSize > 0 ? 1 : 0);
  text_.blocks_.reserve(text_.blocks_.size() + count);
  text_.pieces_.reserve(text_.pieces_.size() + count);
  const auto keep = [&](char* bytes, size_t size) {
    text_.blocks_.emplace_back(bytes);
    text_.pieces_.emplace_back(bytes, size);
    hash_.Update(bytes, size);
  };
  for (const Chunk& chunk : held_) keep(chunk.Bytes, chunk.Size);
  held_.clear();
  if (pendingSize > 0) {
    keep(pending_, pendingSize);
    pending_ = nullptr;
    pendingCapacity_ = 0;
    at_ = nullptr;
  }
  UpdateBounds();
}

// Makes room for [size] more bytes: writes out a full block first, or, when
// the output is held in memory, sets a full chunk aside.
char* AsmWriter::Room(size_t size) {
  size_t pendingSize = PendingSize();
  if (!HoldingInMemory() && pendingSize > 0 && pendingSize + size > kFileBlockSize) {
    WritePending();
    pendingSize = 0;
  }
  if (pendingSize + size > pendingCapacity_) {
    const size_t unit = inHeader_ ? kHeaderChunkSize : kChunkSize;
    const size_t capacity = (size + unit - 1) / unit * unit;
    char* chunk = NewChunk(capacity);
    if (pendingSize > 0) {
      held_.push_back(Chunk{pending_, pendingSize});
    } else {
      std::free(pending_);
    }
    pending_ = chunk;
    pendingCapacity_ = capacity;
    SetPendingSize(0);
  }
  return at_;
}

// Sets the bounds of LineRoom's and EndLine's fast paths: lines fit below
// limit_ without a block being written or a chunk set aside, and a line is
// ended by moving at_ alone when no sink needs it at once.
void AsmWriter::UpdateBounds() {
  const bool sink = HasSink();
  direct_ = sink && (stream_ == nullptr || HoldingInMemory());
  if (pending_ == nullptr) {
    at_ = limit_ = nullptr;
    return;
  }
  size_t limit = pendingCapacity_;
  if (!HoldingInMemory() && limit > kFileBlockSize) limit = kFileBlockSize;
  limit_ = pending_ + limit;
}

// A new sink starts a new output: line 1, no positions, nothing hashed.
void AsmWriter::ForgetPositions() {
  lines_ = 0;
  position_ = SourcePosition{};
  recorded_ = SourcePosition{};
  runs_.clear();
  runsLost_ = false;
  hash_ = AsmHash{};
}

// The line being ended starts a run of position_.
void AsmWriter::RecordRun() noexcept {
  recorded_ = position_;
  // The header's lines take the position its run gave them.
  if (inHeader_) return;
  try {
    runs_.push_back(DebugLineRun{lines_ + 1, position_.File, position_.Line});
  } catch (...) {
    runsLost_ = true;
  }
}

void AsmWriter::ReserveRuns(size_t count) noexcept {
  try {
    runs_.reserve(count);
  } catch (...) {
    // The runs grow as they come.
  }
}

bool AsmWriter::DebugRuns(std::vector<DebugLineRun>& runs, AsmKey& key) const {
  if (runsLost_) return false;
  runs = runs_;
  key = AsmKey{hash_.Size(), hash_.Value()};
  return true;
}

bool AsmWriter::TakeDebugRuns(std::vector<DebugLineRun>& runs, AsmKey& key) {
  if (runsLost_) return false;
  runs = std::move(runs_);
  runs_.clear();
  runsLost_ = true;
  key = AsmKey{hash_.Size(), hash_.Value()};
  return true;
}

void AsmWriter::SetSink(std::ostream* sink) {
  Discard();
  ForgetPositions();
  keepText_ = false;
  text_ = AsmText{};
  file_ = nullptr;
  stream_ = sink;
  UpdateBounds();
}

void AsmWriter::SetFile(std::FILE* file) {
  Discard();
  ForgetPositions();
  keepText_ = false;
  text_ = AsmText{};
  stream_ = nullptr;
  file_ = file;
  fileSize_ = 0;
  struct stat info;
  fileCanShrink_ =
      file != nullptr && ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) && std::ftell(file) == 0;
  UpdateBounds();
}

void AsmWriter::SetText() {
  SetSink(nullptr);
  keepText_ = true;
  UpdateBounds();
}

AsmText AsmWriter::TakeText() {
  if (keepText_ && !holding_) KeepChunks();
  AsmText text = std::move(text_);
  text.Key = AsmKey{hash_.Size(), hash_.Value()};
  SetSink(nullptr);
  return text;
}

void AsmWriter::Append(std::string_view text) {
  if (!HasSink()) return;
  char* at = LineRoom(text.size());
  std::memcpy(at, text.data(), text.size());
  EndLine(at + text.size());
}

char* AsmWriter::LineRoomSlow(size_t size) {
  char* at = Room(size + 2);
  UpdateBounds();
  return at;
}

void AsmWriter::EndLineSlow(char* end) {
  if (HasSink()) {
    at_ = end + 2;
    if (stream_ != nullptr && !HoldingInMemory()) WritePending();
  }
  UpdateBounds();
}

void AsmWriter::Hold() {
  // What waits is kept before holding begins, so that Discard leaves it.
  if (keepText_) KeepChunks();
  holding_ = true;
  holdStart_ = fileSize_;
  holdLines_ = lines_;
  holdHash_ = hash_;
  UpdateBounds();
}

void AsmWriter::HoldBody() {
  // What waits before the body goes out first.
  if (!keepText_ && PendingSize() > 0 && !holding_) WritePending();
  bodyFirst_ = true;
  Hold();
  // The header's lines are counted now: a position other than the last
  // run's starts a run at its first line, before any of the body's.
  headerPosition_ = position_;
  if (!(position_ == recorded_)) RecordRun();
  bodyRunStart_ = runs_.size();
}

// The body's chunks and lines are set aside; the header's lines fill
// chunks of their own, at the header's position, which has its run already,
// so the body's runs only move down by the header's lines at the end.
void AsmWriter::BeginHeader() {
  if (!bodyFirst_ || inHeader_) return;
  body_.Chunks = std::move(held_);
  held_.clear();
  body_.Pending = pending_;
  body_.PendingSize = PendingSize();
  body_.PendingCapacity = pendingCapacity_;
  pending_ = nullptr;
  pendingCapacity_ = 0;
  at_ = nullptr;
  body_.Lines = lines_ - holdLines_;
  lines_ = holdLines_;
  body_.Position = position_;
  body_.Recorded = recorded_;
  position_ = recorded_ = headerPosition_;
  inHeader_ = true;
  UpdateBounds();
}

// The header's chunks go before the body's, and the body's lines after the
// header's.
void AsmWriter::JoinHeader() {
  if (!inHeader_) return;
  inHeader_ = false;
  const int64_t headerLines = lines_ - holdLines_;
  if (PendingSize() > 0) {
    held_.push_back(Chunk{pending_, PendingSize()});
  } else {
    std::free(pending_);
  }
  held_.insert(held_.end(), body_.Chunks.begin(), body_.Chunks.end());
  body_.Chunks.clear();
  pending_ = body_.Pending;
  pendingCapacity_ = body_.PendingCapacity;
  at_ = pending_ != nullptr ? pending_ + body_.PendingSize : nullptr;
  body_.Pending = nullptr;
  for (size_t i = bodyRunStart_; i < runs_.size(); ++i) runs_[i].Line += headerLines;
  lines_ += body_.Lines;
  position_ = body_.Position;
  recorded_ = body_.Recorded;
  UpdateBounds();
}

void AsmWriter::Commit() {
  JoinHeader();
  bodyFirst_ = false;
  if (keepText_) {
    // A chunk is never copied: the held ones join the text as they are.
    KeepChunks();
    holding_ = false;
    UpdateBounds();
    return;
  }
  const bool failed = holding_ && heldWriteFailed_;
  holding_ = false;
  heldWriteFailed_ = false;
  UpdateBounds();
  // The chunks are freed also when writing them fails.
  std::vector<Chunk> chunks = std::move(held_);
  held_.clear();
  try {
    if (failed) {
      SetPendingSize(0);
      WriteFailed();
    }
    for (const Chunk& chunk : chunks) WriteOut(chunk.Bytes, chunk.Size);
    if (PendingSize() > 0) WritePending();
  } catch (...) {
    FreeHeldChunks(chunks);
    throw;
  }
  FreeHeldChunks(chunks);
}

// What was written of held output is cut off again. Output that waited
// before holding began goes with it, as it does from memory.
void AsmWriter::Discard() {
  JoinHeader();
  bodyFirst_ = false;
  if (holding_) {
    // The lines since holding began were never output.
    lines_ = holdLines_;
    hash_ = holdHash_;
    while (!runs_.empty() && runs_.back().Line > lines_) runs_.pop_back();
    position_ = runs_.empty() ? SourcePosition{} : SourcePosition{runs_.back().File, runs_.back().SourceLine};
    recorded_ = position_;
  }
  if (holding_ && file_ != nullptr && fileCanShrink_ && fileSize_ > holdStart_) {
    // Bytes still in the file's own buffer would land after the cut.
    std::fflush(file_);
    if (::ftruncate(::fileno(file_), holdStart_) == 0 && std::fseek(file_, holdStart_, SEEK_SET) == 0)
      fileSize_ = holdStart_;
  }
  holding_ = false;
  heldWriteFailed_ = false;
  SetPendingSize(0);
  UpdateBounds();
  FreeHeldChunks(held_);
}

void AsmWriter::Flush() {
  if (keepText_) {
    if (!holding_) KeepChunks();
    return;
  }
  if (!HoldingInMemory() && PendingSize() > 0) WritePending();
  if (file_ != nullptr && std::fflush(file_) != 0) WriteFailed();
}

}  // namespace quarn
