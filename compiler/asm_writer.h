#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "fsys/debug_lines.h"
#include "fsys/huge_pages.h"

namespace quarn {

// Where an output line comes from: line Line of source file File (the
// numbers of compiler/source_files.h); 0 and 0 for no source position.
struct SourcePosition {
  uint32_t File = 0;
  int32_t Line = 0;
  // One compare of the two words, as every line ended asks it.
  bool operator==(const SourcePosition& other) const {
    return std::bit_cast<uint64_t>(*this) == std::bit_cast<uint64_t>(other);
  }
};
static_assert(sizeof(SourcePosition) == sizeof(uint64_t), "a position has no padding");

// A line of at most 8 characters, such as a mnemonic alone, held in a word
// so that it is copied in one piece; made from a literal without a cast.
class ShortLine {
 public:
  template <size_t N>
  constexpr ShortLine(const char (&text)[N]) : size_(N - 1) {
    static_assert(N - 1 <= sizeof(bytes_), "a short line has at most 8 characters");
    for (size_t i = 0; i < N - 1; ++i) bytes_[i] = text[i];
  }
  const char* Bytes() const { return bytes_; }
  size_t Size() const { return size_; }

 private:
  char bytes_[8] = {};
  size_t size_;
};

// Assembly text kept in the blocks the writer filled, in order: a
// compilation in memory hands its output on without copying it into one
// string. Key is the size and hash of the whole text.
class AsmText {
 public:
  size_t Size() const { return Key.Size; }
  const std::vector<std::string_view>& Pieces() const { return pieces_; }
  // The text in one string.
  std::string Joined() const;

  // Copies up to [size] bytes of the text not read yet to [into] and
  // returns how many, 0 at its end. Each block is given back once it has
  // been read: a reader that takes the text once never holds it twice.
  // Pieces() then still lists every piece, the read ones no longer valid.
  size_t ReadOut(char* into, size_t size);

  AsmKey Key;

 private:
  friend class AsmWriter;
  std::vector<std::unique_ptr<char, FreeBytes>> blocks_;
  std::vector<std::string_view> pieces_;
  size_t readPiece_ = 0;  // ReadOut's place
  size_t readAt_ = 0;
};

// The ".asm" output of a compilation. Lines are appended (each gets CR LF)
// and reach the sink in large blocks; while output is held, Commit writes
// the held lines out and Discard forgets them. Code generation holds its
// lines until the whole program has been checked, since an error found late
// leaves the output empty. A failed write throws QException.
class AsmWriter {
 public:
  AsmWriter() = default;
  AsmWriter(const AsmWriter&) = delete;
  AsmWriter& operator=(const AsmWriter&) = delete;
  ~AsmWriter();

  // Where the lines go: a stream gets every line at once (callers read it
  // while it is set), a file gets large blocks. With neither, lines are
  // dropped. Setting a sink (or none) drops what is still held or waiting:
  // call Flush first. Neither throws, so they may run during unwinding.
  void SetSink(std::ostream* sink);
  void SetFile(std::FILE* file);
  // Keeps the lines in memory, in the blocks they were written to, until
  // TakeText hands over those not held and sets no sink (SetSink(nullptr)).
  void SetText();
  AsmText TakeText();

  // Adds the line [text].
  void Append(std::string_view text);
  // The same for a literal or a short line, whose copy has a fixed size: the
  // length of a literal is known where it is inlined. An array of chars
  // ends at its first NUL, as it would as a string_view.
  template <size_t N>
  void Append(const char (&text)[N]) {
    if (!HasSink()) return;
    const size_t size = std::char_traits<char>::length(text);
    char* at = LineRoom(size);
    std::memcpy(at, text, size);
    EndLine(at + size);
  }
  void Append(const ShortLine& line) {
    if (!HasSink()) return;
    // The room holds the line's CR LF as well: the word fits in it.
    char* at = LineRoom(sizeof(uint64_t));
    std::memcpy(at, line.Bytes(), sizeof(uint64_t));
    EndLine(at + line.Size());
  }

  // Append without a copy: LineRoom returns room for a line of at most
  // [size] characters, the caller writes the line there and passes its end
  // to EndLine. No other call may come in between. Both are inline for the
  // common line: one that fits in the current block and reaches no sink at
  // once. A line longer than the room left (one that started an empty
  // block) may end past limit_: the room is then negative.
  char* LineRoom(size_t size) {
    const std::ptrdiff_t room = limit_ - at_;
    if (room >= 2 && size <= static_cast<size_t>(room) - 2) return at_;
    return LineRoomSlow(size);
  }
  void EndLine(char* end) {
    if (!(position_ == recorded_)) RecordRun();
    ++lines_;
    end[0] = '\r';
    end[1] = '\n';
    if (direct_)
      at_ = end + 2;
    else
      EndLineSlow(end);
  }

  // Holds the lines appended from now on; Commit writes them out and
  // Discard forgets them, and either ends holding.
  void Hold();
  void Commit();
  void Discard();

  // Holds the lines appended from now on in memory, for any sink, as the
  // body of a text whose first lines are known only at its end: the lines
  // appended after BeginHeader are put before the body, and Commit then
  // writes both out. The header's lines all take the source position of
  // HoldBody's time.
  // Line numbers, debug runs and the hash come out as if the header had
  // been appended first.
  void HoldBody();
  void BeginHeader();

  // Writes out what waits (held lines stay held).
  void Flush();

  // The source position of the lines appended from now on. Most changes
  // are undone before any line is written (a node's code ends where its
  // parent's goes on), so a run is recorded only when a line is ended with
  // a position other than the last run's. Never throws, so that it may run
  // during unwinding.
  SourcePosition Position() const { return position_; }
  void SetPosition(SourcePosition position) noexcept { position_ = position; }

  // The positions of the lines appended so far, one run for each change,
  // and the key of the bytes written out; false when the runs were lost (no
  // memory for them).
  bool DebugRuns(std::vector<DebugLineRun>& runs, AsmKey& key) const;
  // The same, handing the runs over without a copy: the writer has none
  // after it (they count as lost) until a new sink is set.
  bool TakeDebugRuns(std::vector<DebugLineRun>& runs, AsmKey& key);
  // Room for [count] runs, kept by a new sink: the runs of a large output
  // then lie in one allocation instead of being copied at every doubling.
  // Room not filled is never touched. Ignored when there is no memory.
  void ReserveRuns(size_t count) noexcept;

 private:
  struct Chunk {
    char* Bytes;
    size_t Size;
  };

  char* LineRoomSlow(size_t size);
  void EndLineSlow(char* end);
  size_t PendingSize() const { return pending_ == nullptr ? 0 : static_cast<size_t>(at_ - pending_); }
  void SetPendingSize(size_t size) { at_ = pending_ + size; }
  bool HoldingInMemory() const;
  void WriteOut(const char* data, size_t size);
  void WritePending();
  char* Room(size_t size);
  void UpdateBounds();
  void FreeHeldChunks(std::vector<Chunk>& chunks);
  bool HasSink() const { return stream_ != nullptr || file_ != nullptr || keepText_; }
  void KeepChunks();
  void RecordRun() noexcept;
  void ForgetPositions();
  void JoinHeader();

  // The fast path's bounds: the next line goes to at_, lines fit below
  // limit_ without further checks, and with direct_ a line is ended by
  // moving at_ alone. The lines waiting in pending_ end at at_.
  char* at_ = nullptr;
  char* limit_ = nullptr;
  bool direct_ = false;

  std::ostream* stream_ = nullptr;
  std::FILE* file_ = nullptr;
  // With keepText_, lines are held in memory always, and writing them out
  // moves their chunks to text_.
  bool keepText_ = false;
  AsmText text_;
  bool fileCanShrink_ = false;  // file_ is a regular file
  off_t fileSize_ = 0;          // bytes written to file_
  char* pending_ = nullptr;
  size_t pendingCapacity_ = 0;
  bool holding_ = false;
  off_t holdStart_ = 0;             // fileSize_ when holding began
  bool heldWriteFailed_ = false;    // reported when the held output is committed
  std::vector<Chunk> held_;         // full chunks of held output, in order

  // Source positions: the lines appended (the last is line lines_), the
  // runs of equal positions among them, and the hash of the bytes written
  // out, with their values when holding began.
  int64_t lines_ = 0;
  SourcePosition position_;
  SourcePosition recorded_;  // the last run's position
  std::vector<DebugLineRun> runs_;
  bool runsLost_ = false;
  AsmHash hash_;
  int64_t holdLines_ = 0;
  AsmHash holdHash_;

  // HoldBody's state: the body is held in memory; after BeginHeader its
  // chunks and lines wait aside while the header is appended.
  struct Body {
    std::vector<Chunk> Chunks;
    char* Pending = nullptr;
    size_t PendingSize = 0;
    size_t PendingCapacity = 0;
    int64_t Lines = 0;
    SourcePosition Position;
    SourcePosition Recorded;
  };
  bool bodyFirst_ = false;  // holding since HoldBody
  bool inHeader_ = false;   // since BeginHeader
  size_t bodyRunStart_ = 0;  // the index of the body's first run
  SourcePosition headerPosition_;
  Body body_;
};

}  // namespace quarn
