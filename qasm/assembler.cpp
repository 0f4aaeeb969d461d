#include "qasm/assembler.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fsys/byte_order.h"
#include "qasm/diagnostics.h"
#include "qasm/file_io.h"
#include "qasm/instruction_encoder.h"
#include "qasm/label_table.h"
#include "qasm/mnemonics.h"
#include "qasm/operand_parser.h"
#include "quarn/ascii_case.h"
#include "quarn/code_file_limits.h"

namespace quarn {

namespace {

constexpr size_t kMaxCodeSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// A label operand whose label was not yet defined; its offset is filled in
// once every label is known. Code positions stay below 2^31.
struct Fixup {
  uint32_t CodePosition;
  int32_t Label;
  int64_t Line;
};

// A symbol record in the order of its line; label symbols get their address
// at the end, raw ones (.SYMBOL) carry it.
struct PendingSymbol {
  size_t NameAt;       // where the name starts among all names
  int64_t Line;
  int32_t LabelOrAddress;
  uint8_t NameLength;  // at most 255
  bool HasLabel;
};

// Splits off the first blank-separated word of [text]; [rest] is what follows
// the word, starting at the blank after it (or empty).
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  rest = text.substr(end);
  return text.substr(0, end);
}

// "$SYMBOL" packed as the fast path packs a mnemonic.
constexpr uint64_t kPackedSymbol = [] {
  uint64_t packed = 0;
  for (int i = 6; i >= 0; --i) packed = packed << 8 | static_cast<unsigned char>("$SYMBOL"[i]);
  return packed;
}();

// The end of the line whose text ends at [at] (LF or CR LF there): the start
// of the next line, or nullptr when the line goes on.
// Reads the byte after [at] even when [at] holds the LF.
inline const char* LineEndAt(const char* at) {
  uint16_t pair;
  std::memcpy(&pair, at, 2);
  constexpr uint16_t kCrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
  if (pair == kCrLf) return at + 2;
  if (at[0] == '\n') return at + 1;
  return nullptr;
}

// A decimal number of 1 to 10 digits at [at], of at most 2147483647 (or
// 2147483648 with [negative]): sets [value] and returns the end of the
// digits, or nullptr for any other text.
inline const char* DigitsAt(const char* at, bool negative, int32_t& value) {
  uint64_t magnitude = static_cast<unsigned char>(*at) - uint64_t{'0'};
  if (magnitude > 9) return nullptr;
  const char* end = at + 1;
  for (uint64_t digit; (digit = static_cast<unsigned char>(*end) - uint64_t{'0'}) <= 9; ++end)
    magnitude = magnitude * 10 + digit;
  // Nine digits always fit.
  if (end - at > 9) {
    if (end - at > 10) return nullptr;
    if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return nullptr;
  }
  value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
  return end;
}

std::string LabelName(int32_t label) {
  std::string name = "L";
  name += std::to_string(label);
  return name;
}

class Assembler {
 public:
  Assembler(CodeFile& file, AssemblyError& error)
      : file_(file), error_(error), code_(file.Code), mnemonics_(Mnemonics()) {}

  // Fills [lineOffsets] as the text is assembled.
  void MarkLines(LineOffsets& lineOffsets) {
    marks_ = &lineOffsets;
    marks_->Offsets.clear();
    marks_->Offsets.reserve(marks_->Lines.size());
    NextMark();
  }

  bool Run(const TextSource& source, size_t sizeHint, size_t pieceSize) {
    file_ = CodeFile{};
    // No line encodes to more bytes than its own text holds, so with room
    // for the whole text the code never has to move while it grows.
    code_.reserve(std::min(sizeHint, kMaxCodeSize + 1));
    AdviseHugePages(code_.data(), code_.capacity());
    // A text known to be short needs no buffer of a whole piece.
    const size_t capacity = sizeHint > 0 ? std::min(pieceSize, sizeHint + 1) : pieceSize;
    const bool ok = ReadLines(source, sizeHint, std::max<size_t>(capacity, 1));
    code_.resize(size_);
    if (marks_ != nullptr)
      while (marks_->Offsets.size() < marks_->Lines.size()) marks_->Offsets.push_back(static_cast<uint32_t>(size_));
    return ok && Finish();
  }

 private:
  // Bytes readable past the text in the buffer: the LF put after a last
  // line without one, and the rest of an 8-byte load at the line's start.
  static constexpr size_t kBufferSlack = 16;
  // Code bytes a line may store past its instruction.
  static constexpr size_t kStoreSlack = 8;
  static_assert(kEncodeSlack <= kStoreSlack);

  // Reads the text in pieces into one buffer and assembles each run of whole
  // lines in it; a line cut by the end of a piece moves to the buffer's
  // start. While a single line fills the buffer it grows: to hold the rest
  // of the text as [sizeHint] tells it, and at least to twice its size, but
  // never beyond one byte past the text limit. The whole lines within the
  // limit are assembled before a text that passes it is refused.
  bool ReadLines(const TextSource& source, size_t sizeHint, size_t capacity) {
    ByteBuffer buffer = NewByteBuffer(capacity + kBufferSlack, capacity);
    capacity -= kBufferSlack;
    size_t held = 0;  // bytes in the buffer, all of one unfinished line
    size_t read = 0;  // bytes of the text read so far
    for (;;) {
      if (held == capacity) {
        const size_t rest = sizeHint > read ? sizeHint - read : 0;
        const size_t wanted = std::min(std::max(capacity * 2, held + rest + 1), kMaxTextSize + 1);
        GrowByteBuffer(buffer, wanted + kBufferSlack, capacity);
        capacity -= kBufferSlack;
      }
      size_t got = source(buffer.get() + held, capacity - held);
      const bool pastLimit = got > kMaxTextSize - read;
      if (pastLimit) got = kMaxTextSize - read;
      read += got;
      size_t complete = 0;
      if (got == 0 && !pastLimit) {
        // A last line without LF reads as one with it.
        if (held > 0) buffer.get()[held++] = '\n';
        complete = held;
      } else {
        for (size_t at = held + got; at > held; --at)
          if (buffer.get()[at - 1] == '\n') {
            complete = at;
            break;
          }
        held += got;
      }
      if (complete > 0) {
        // Reads of 8 bytes at a line's start may reach past the text.
        std::memset(buffer.get() + held, 0, kBufferSlack);
        if (!AssembleLines(buffer.get(), buffer.get() + complete)) return false;
        std::memmove(buffer.get(), buffer.get() + complete, held - complete);
        held -= complete;
      }
      if (pastLimit) return Fail(line_ + 1, "input larger than " + std::to_string(kMaxTextSize) + " bytes");
      if (got == 0) return true;
    }
  }

  // The next line whose offset is wanted, or none (the largest number, so
  // that the loop tests one compare only).
  void NextMark() {
    const size_t next = marks_->Offsets.size();
    markLine_ = next < marks_->Lines.size() ? marks_->Lines[next] : std::numeric_limits<int64_t>::max();
  }

  void Mark(uint32_t offset) {
    // Lines that do not increase are given the same offset.
    while (marks_->Offsets.size() < marks_->Lines.size() && marks_->Lines[marks_->Offsets.size()] <= markLine_)
      marks_->Offsets.push_back(offset);
    NextMark();
  }

  // Where the fast path writes and which line it is on. The loop keeps
  // them in locals, as members would be read again after every code byte
  // stored; the general path works on size_ and line_.
  struct Cursor {
    uint8_t* Base;
    uint8_t* Out;
    int64_t Line;
  };

  Cursor OpenCursor() {
    uint8_t* base = code_.data();
    return {base, base + size_, line_};
  }

  void CloseCursor(const Cursor& cursor) {
    size_ = static_cast<size_t>(cursor.Out - cursor.Base);
    line_ = cursor.Line;
  }

  // Assembles the lines from [at] to [end], where the last one ends in LF.
  // The code has room for as many bytes as the lines left have text, and
  // kStoreSlack more, which covers every compiler-form line: none encodes to more
  // bytes than it has.
  bool AssembleLines(const char* at, const char* end) {
    MakeRoom(static_cast<size_t>(end - at) + kStoreSlack);
    Cursor cursor = OpenCursor();
    bool contentSeen = firstContentLine_ != 0;
    bool nearLimit = size_ + static_cast<size_t>(end - at) > kMaxCodeSize;
    // In a local, like the cursor: a member would be read again per line.
    int64_t markLine = markLine_;
    while (at != end) {
      ++cursor.Line;
      if (cursor.Line == markLine) {
        Mark(static_cast<uint32_t>(cursor.Out - cursor.Base));
        markLine = markLine_;
      }
      const char* next = CompilerFormLine(at, cursor);
      if (next != nullptr) {
        if (!contentSeen) {
          firstContentLine_ = cursor.Line;
          contentSeen = true;
        }
      } else {
        CloseCursor(cursor);
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        size_t length = static_cast<size_t>(lineEnd - at);
        if (length > 0 && at[length - 1] == '\r') --length;
        if (!AssembleLine(std::string_view(at, length))) return false;
        next = lineEnd + 1;
        MakeRoom(static_cast<size_t>(end - next) + kStoreSlack);
        nearLimit = size_ + static_cast<size_t>(end - at) > kMaxCodeSize;
        cursor = OpenCursor();
        contentSeen = firstContentLine_ != 0;
      }
      // Only near the limit can a line pass it: a compiler-form line encodes to no
      // more bytes than it has text, and after a general line the limit is
      // looked at again.
      if (nearLimit && static_cast<size_t>(cursor.Out - cursor.Base) > kMaxCodeSize) {
        CloseCursor(cursor);
        return Fail("code larger than 2147483647 bytes");
      }
      at = next;
    }
    CloseCursor(cursor);
    return true;
  }

  // The code grows in code_, whose first size_ bytes are written; beyond
  // them it is kept long enough for the lines at hand.
  void MakeRoom(size_t bytes) {
    if (code_.size() - size_ < bytes) code_.resize(size_ + bytes);
  }

  // [bytes] more bytes of code, to be written.
  uint8_t* Emit(size_t bytes) {
    MakeRoom(bytes);
    uint8_t* at = code_.data() + size_;
    size_ += bytes;
    return at;
  }

  void EmitByte(uint8_t byte) { *Emit(1) = byte; }

  void EmitWithInt32(uint8_t opcode, int32_t value) {
    MakeRoom(5 + kEncodeSlack);
    uint8_t* at = code_.data() + size_;
    size_ = static_cast<size_t>(EncodeInstruction(at, opcode, value) - code_.data());
  }

  // The operand for a jump or call to [label] at code offset [position] on
  // [line]: the label's offset when it is defined already, otherwise 0 with
  // a fixup for the operand.
  int32_t LabelOperand(int32_t label, size_t position, int64_t line) {
    if (std::optional<LabelDefinition> target = labels_.Find(label)) return target->Offset;
    fixups_.push_back({static_cast<uint32_t>(position + 1), label, line});
    return 0;
  }

  bool Fail(int64_t line, std::string problem) {
    error_.Line = line;
    error_.Problem = std::move(problem);
    return false;
  }
  bool Fail(std::string problem) { return Fail(line_, std::move(problem)); }

  // The forms of line a compiler writes: "Ln:", a mnemonic
  // alone, or a mnemonic, one space and an integer, register or label
  // operand, each ending in LF or CR LF. Assembles such a line at [at]
  // exactly as the general path below would and returns where the next line
  // starts; anything else, and every line with a problem, is left to that
  // path (nullptr). Every read stops at the LF that ends the line.
  const char* CompilerFormLine(const char* at, Cursor& cursor) {
    if (at[0] == 'L' && IsDigit(at[1])) {
      int32_t label = 0;
      const char* colon = DigitsAt(at + 1, false, label);
      if (colon == nullptr || *colon != ':') return nullptr;
      const char* next = LineEndAt(colon + 1);
      if (next == nullptr) return nullptr;
      const LabelDefinition definition{static_cast<int32_t>(cursor.Out - cursor.Base), cursor.Line};
      LabelDefinition existing;
      if (!labels_.TryAdd(label, definition, existing)) return nullptr;
      return next;
    }
    // The mnemonic runs to the first byte below "!"; of bytes that are all
    // below 0x80 the lowest marked one is exact, and a name with a byte
    // above that is in no table.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t word = LoadLowFirst(at);
    const uint64_t below = (word - kOnes * '!') & ~word & kHighs;
    // 8 when none is marked; the top bit only keeps the count defined.
    const auto length =
        static_cast<unsigned>(std::countr_zero(below | uint64_t{1} << 63)) / 8 + static_cast<unsigned>(below == 0);
    if (length == 0) return nullptr;
    const uint64_t packed = word & (~uint64_t{0} >> (64 - 8 * length));
    const MnemonicMeaning* mnemonic = mnemonics_.Find(packed);
    if (mnemonic == nullptr) return packed == kPackedSymbol ? CompilerFormSymbolLine(at + length, cursor) : nullptr;
    if (!mnemonic->FastPath) return nullptr;
    const uint8_t opcode = mnemonic->Opcode;
    const char* operand = at + length;
    if (mnemonic->Syntax == OperandSyntax::None) {
      const char* next = LineEndAt(operand);
      if (next == nullptr) return nullptr;
      cursor.Out = EncodeInstruction(cursor.Out, opcode);
      return next;
    }
    if (*operand != ' ') return nullptr;
    ++operand;
    // Kinds of operand are told apart by table data rather than branches,
    // which the mix of lines would make hard to predict.
    const bool lettered = mnemonic->Letter != 0;
    if ((*operand != mnemonic->Letter) & lettered) return nullptr;
    operand += lettered;
    const bool negative = mnemonic->MayBeNegative & (*operand == '-');
    operand += negative;
    int32_t value = 0;
    const char* end = DigitsAt(operand, negative, value);
    if (end == nullptr) return nullptr;
    const char* next = LineEndAt(end);
    if (next == nullptr) return nullptr;
    if (mnemonic->Syntax == OperandSyntax::Label)
      value = LabelOperand(value, static_cast<size_t>(cursor.Out - cursor.Base), cursor.Line);
    cursor.Out = EncodeInstruction(cursor.Out, opcode, value);
    return next;
  }

  // [name] is at most 255 bytes.
  void AddSymbol(std::string_view name, bool hasLabel, int32_t labelOrAddress, int64_t line) {
    symbols_.push_back({symbolNames_.size(), line, labelOrAddress, static_cast<uint8_t>(name.size()), hasLabel});
    symbolNames_.append(name);
  }

  // "$SYMBOL", one space, a name without blanks, one space and "L" n: the
  // form a compiler writes, read from the space after "$SYMBOL" at [at].
  const char* CompilerFormSymbolLine(const char* at, const Cursor& cursor) {
    if (*at != ' ') return nullptr;
    const char* name = at + 1;
    const char* nameEnd = name;
    while (!IsBlank(*nameEnd) && *nameEnd != '\r' && *nameEnd != '\n' && *nameEnd != '\0') ++nameEnd;
    if (static_cast<size_t>(nameEnd - name) > kMaxSymbolNameLength) return nullptr;
    if (nameEnd[0] != ' ' || nameEnd[1] != 'L') return nullptr;
    int32_t label = 0;
    const char* digitsEnd = DigitsAt(nameEnd + 2, false, label);
    if (digitsEnd == nullptr) return nullptr;
    const char* next = LineEndAt(digitsEnd);
    if (next == nullptr) return nullptr;
    AddSymbol(std::string_view(name, static_cast<size_t>(nameEnd - name)), true, label, cursor.Line);
    return next;
  }

  // Any line, without its line end, that is not in compiler form.
  bool AssembleLine(std::string_view line) {
    std::string_view content = TrimLeadingBlanks(line);
    if (!content.empty() && IsDigit(content[0])) {
      // The offset a listing writes before each instruction; only the reader needs it.
      size_t end = 0;
      while (end < content.size() && IsDigit(content[end])) ++end;
      if (end == content.size() || content[end] != ':')
        return Fail("malformed line " + ShowInput(content) + " (an offset field is digits and a colon)");
      content = TrimLeadingBlanks(content.substr(end + 1));
    }
    if (content.empty() || content[0] == ';') return true;
    if (firstContentLine_ == 0) firstContentLine_ = line_;
    if (content[0] == '$') return HeaderLine(content);
    if (content[0] == '.') return RawLine(content);
    if (content[0] == 'L' && content.size() > 1 && IsDigit(content[1])) return LabelLine(content);
    return InstructionLine(content);
  }

  // "$DATA" n | "$SYMBOL" name "L" n
  bool HeaderLine(std::string_view content) {
    std::string_view rest;
    std::string_view word = FirstWord(content, rest);
    if (word == "$DATA") return DataLine(TrimBlanks(rest));
    if (word == "$SYMBOL") return SymbolLine(rest);
    return Fail("unknown directive " + ShowInput(word));
  }

  bool DataLine(std::string_view operand) {
    if (dataLine_ != 0) return Fail("repeated $DATA line (the first is line " + std::to_string(dataLine_) + ")");
    int32_t size = 0;
    switch (ParseInt32(operand, size)) {
      case ParseStatus::Ok:
        break;
      case ParseStatus::OutOfRange:
        return Fail("number outside 32 bits: " + ShowInput(operand));
      case ParseStatus::Malformed:
        return Fail(operand.empty() ? std::string("missing data size after $DATA")
                                    : "malformed data size " + ShowInput(operand));
    }
    if (size < 0) return Fail("negative data size " + std::to_string(size));
    if (size > kMaxDataSize)
      return Fail("data size " + std::to_string(size) + " larger than " + std::to_string(kMaxDataSize));
    file_.DataSize = size;
    dataLine_ = line_;
    return true;
  }

  // [rest] starts at the blank after "$SYMBOL"; the name runs from the next
  // byte to the last blank, so names may hold blanks.
  bool SymbolLine(std::string_view rest) {
    rest = TrimTrailingBlanks(rest);
    std::string_view body = rest.empty() ? rest : rest.substr(1);
    size_t lastBlank = body.find_last_of(" \t");
    if (lastBlank == std::string_view::npos) return Fail("malformed $SYMBOL line (expected $SYMBOL name Ln)");
    std::string_view name = body.substr(0, lastBlank);
    std::string_view labelText = body.substr(lastBlank + 1);
    int32_t label = 0;
    if (!ParseLabel(labelText, label)) return false;
    if (name.find('\0') != std::string_view::npos) return Fail("symbol name holds a 0 byte");
    if (name.size() > kMaxSymbolNameLength)
      return Fail("symbol name longer than 255 bytes: " + ShowInput(name));
    AddSymbol(name, true, label, line_);
    return true;
  }

  // ".BYTE" b ... | ".SYMBOL" address b ...
  bool RawLine(std::string_view content) {
    std::string_view rest;
    std::string_view word = FirstWord(content, rest);
    if (word == ".BYTE") {
      const size_t before = size_;
      if (!ReadBytes(rest, [&](uint8_t b) { EmitByte(b); })) return false;
      if (size_ == before) return Fail(".BYTE needs at least one value");
      return true;
    }
    if (word == ".SYMBOL") {
      std::string_view addressText = FirstWord(TrimLeadingBlanks(rest), rest);
      int32_t address = 0;
      if (!ParseInteger(addressText, address, "address")) return false;
      std::string name;
      if (!ReadBytes(rest, [&](uint8_t b) { name.push_back(static_cast<char>(b)); })) return false;
      if (name.size() > kMaxSymbolNameLength) return Fail("symbol name longer than 255 bytes");
      AddSymbol(name, false, address, line_);
      return true;
    }
    return Fail("unknown directive " + ShowInput(word));
  }

  // Blank-separated decimal byte values, each handed to [sink].
  template <typename Sink>
  bool ReadBytes(std::string_view text, Sink sink) {
    for (;;) {
      text = TrimLeadingBlanks(text);
      if (text.empty()) return true;
      std::string_view value = FirstWord(text, text);
      int32_t byte = 0;
      ParseStatus status = ParseInt32(value, byte);
      if (status == ParseStatus::Malformed || value[0] == '-')
        return Fail("malformed byte value " + ShowInput(value));
      if (status == ParseStatus::OutOfRange || byte > 255)
        return Fail("byte value outside 0 to 255: " + ShowInput(value));
      sink(static_cast<uint8_t>(byte));
    }
  }

  // "L" n ":"
  bool LabelLine(std::string_view content) {
    std::string_view text = TrimTrailingBlanks(content);
    int32_t label = 0;
    if (text.back() != ':') return Fail("malformed label definition " + ShowInput(text) + " (expected Ln:)");
    std::string_view name = text.substr(0, text.size() - 1);
    switch (ParsePrefixedIndex(name, 'L', label)) {
      case ParseStatus::Ok:
        break;
      case ParseStatus::OutOfRange:
        return Fail("number outside 32 bits: " + ShowInput(name));
      case ParseStatus::Malformed:
        return Fail("malformed label definition " + ShowInput(text) + " (expected Ln:)");
    }
    LabelDefinition existing;
    if (!labels_.TryAdd(label, LabelDefinition{static_cast<int32_t>(size_), line_}, existing))
      return Fail("duplicate label " + LabelName(label) + " (first defined on line " +
                  std::to_string(existing.Line) + ")");
    return true;
  }

  // MNEMONIC [operand]
  bool InstructionLine(std::string_view content) {
    std::string_view rest;
    std::string_view mnemonic = FirstWord(content, rest);
    MnemonicMeaning meaning = mnemonics_.Find(mnemonic);
    if (meaning.NoInstruction) return Fail("no instruction for " + std::string(mnemonic));
    if (meaning.Row == nullptr) return UnknownMnemonic(mnemonic);
    const opcode_trans& row = *meaning.Row;
    const OperandSyntax syntax = meaning.Syntax;

    if (syntax == OperandSyntax::String || syntax == OperandSyntax::Name) {
      // The operand is the rest of the line after the one blank, kept verbatim.
      std::string_view text = rest.empty() ? rest : rest.substr(1);
      if (syntax == OperandSyntax::Name && text.empty()) return Fail("missing operand for " + std::string(mnemonic));
      if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return Fail(std::string(syntax == OperandSyntax::Name ? "name" : "string") + " holds a 0 byte");
      EncodeInstruction(Emit(text.size() + 2), row.Opcode, text);
      return true;
    }

    std::string_view operand = FirstWord(TrimLeadingBlanks(rest), rest);
    if (syntax == OperandSyntax::None) {
      if (!operand.empty()) return Fail(std::string(mnemonic) + " takes no operand, found " + ShowInput(operand));
      EncodeInstruction(Emit(1), row.Opcode);
      return true;
    }
    if (operand.empty()) return Fail("missing operand for " + std::string(mnemonic));
    std::string_view extra = TrimBlanks(rest);
    if (!extra.empty()) return Fail("extra operand " + ShowInput(extra) + " after " + std::string(mnemonic));

    int32_t value = 0;
    switch (syntax) {
      case OperandSyntax::Integer:
        if (!ParseInteger(operand, value, "operand")) return false;
        break;
      case OperandSyntax::Register:
        if (!ParseRegister(operand, value)) return false;
        break;
      case OperandSyntax::Label:
        if (!ParseLabel(operand, value)) return false;
        value = LabelOperand(value, size_, line_);
        break;
      case OperandSyntax::Float: {
        float number = 0;
        if (!ParseFloat(operand, number)) return false;
        std::memcpy(&value, &number, sizeof value);
        break;
      }
      default:
        break;
    }
    EmitWithInt32(row.Opcode, value);
    return true;
  }

  bool UnknownMnemonic(std::string_view mnemonic) {
    std::string upper(mnemonic);
    for (char& c : upper) c = AsciiUpper(c);
    std::string problem = "unknown mnemonic " + ShowInput(mnemonic);
    if (upper != mnemonic && mnemonics_.Find(upper).Row != nullptr) problem += " (mnemonics are upper case)";
    return Fail(problem);
  }

  bool ParseInteger(std::string_view text, int32_t& value, const char* what) {
    switch (ParseInt32(text, value)) {
      case ParseStatus::Ok:
        return true;
      case ParseStatus::OutOfRange:
        return Fail("number outside 32 bits: " + ShowInput(text));
      case ParseStatus::Malformed:
        break;
    }
    if (text.empty()) return Fail(std::string("missing ") + what);
    return Fail(std::string("malformed ") + what + " " + ShowInput(text) + " (expected a decimal integer)");
  }

  // An index operand: [letter] followed by a decimal number (Rn, Ln).
  bool ParseIndexOperand(std::string_view text, char letter, const char* what, int32_t& value) {
    switch (ParsePrefixedIndex(text, letter, value)) {
      case ParseStatus::Ok:
        return true;
      case ParseStatus::OutOfRange:
        return Fail("number outside 32 bits: " + ShowInput(text));
      case ParseStatus::Malformed:
        break;
    }
    return Fail(std::string("malformed ") + what + " " + ShowInput(text) + " (expected " + letter + "n)");
  }

  bool ParseRegister(std::string_view text, int32_t& value) { return ParseIndexOperand(text, 'R', "register", value); }
  bool ParseLabel(std::string_view text, int32_t& value) { return ParseIndexOperand(text, 'L', "label", value); }

  bool ParseFloat(std::string_view text, float& value) {
    switch (ParseFloat32(text, value)) {
      case ParseStatus::Ok:
        return true;
      case ParseStatus::OutOfRange:
        return Fail("float outside the 32-bit range: " + ShowInput(text));
      case ParseStatus::Malformed:
        break;
    }
    return Fail("malformed float " + ShowInput(text));
  }

  std::optional<LabelDefinition> FindLabel(int32_t label) const { return labels_.Find(label); }

  // Resolves labels and symbols; of several problems the earliest line counts.
  bool Finish() {
    if (firstContentLine_ != 0 && dataLine_ == 0) return Fail(firstContentLine_, "missing $DATA line");
    const Fixup* undefinedUse = nullptr;
    for (const Fixup& fixup : fixups_) {
      const std::optional<LabelDefinition> target = FindLabel(fixup.Label);
      if (!target) {
        undefinedUse = &fixup;
        break;
      }
      WriteInt32LE(code_.data() + fixup.CodePosition, target->Offset);
    }
    const PendingSymbol* undefinedSymbol = nullptr;
    for (const PendingSymbol& symbol : symbols_) {
      if (symbol.HasLabel && !FindLabel(symbol.LabelOrAddress)) {
        undefinedSymbol = &symbol;
        break;
      }
    }
    if (undefinedUse != nullptr && (undefinedSymbol == nullptr || undefinedUse->Line < undefinedSymbol->Line))
      return Fail(undefinedUse->Line, "undefined label " + LabelName(undefinedUse->Label));
    if (undefinedSymbol != nullptr)
      return Fail(undefinedSymbol->Line, "$SYMBOL names undefined label " + LabelName(undefinedSymbol->LabelOrAddress));

    if (symbols_.size() > static_cast<size_t>(kMaxSymbolRecords))
      return Fail(symbols_[kMaxSymbolRecords].Line,
                  "more than " + std::to_string(kMaxSymbolRecords) + " $SYMBOL lines");
    size_t fileSize = kCodeHeaderSize + size_;
    for (const PendingSymbol& symbol : symbols_) fileSize += 1 + symbol.NameLength + 4;
    if (fileSize > static_cast<size_t>(kMaxCodeFileSize))
      return Fail(0, "code file of " + std::to_string(fileSize) + " bytes larger than " +
                  std::to_string(kMaxCodeFileSize));

    file_.Symbols.reserve(symbols_.size());
    for (const PendingSymbol& symbol : symbols_) {
      int32_t address = symbol.HasLabel ? FindLabel(symbol.LabelOrAddress)->Offset : symbol.LabelOrAddress;
      file_.Symbols.push_back({symbolNames_.substr(symbol.NameAt, symbol.NameLength), address});
    }
    return true;
  }

  CodeFile& file_;
  AssemblyError& error_;
  std::vector<uint8_t>& code_;
  size_t size_ = 0;
  const MnemonicTable& mnemonics_;
  int64_t line_ = 0;
  LineOffsets* marks_ = nullptr;
  int64_t markLine_ = std::numeric_limits<int64_t>::max();
  int64_t firstContentLine_ = 0;
  int64_t dataLine_ = 0;
  LabelTable labels_;
  // Deques grow without moving what they hold.
  std::deque<Fixup> fixups_;
  std::deque<PendingSymbol> symbols_;
  std::string symbolNames_;
};

}  // namespace

bool Assemble(std::string_view text, CodeFile& file, AssemblyError& error) {
  size_t at = 0;
  const TextSource source = [&](char* into, size_t size) {
    const size_t count = std::min(size, text.size() - at);
    if (count > 0) std::memcpy(into, text.data() + at, count);
    at += count;
    return count;
  };
  return Assembler(file, error).Run(source, text.size(), kDefaultPieceSize);
}

bool Assemble(const TextSource& source, size_t sizeHint, CodeFile& file, AssemblyError& error, size_t pieceSize) {
  return Assembler(file, error).Run(source, sizeHint, pieceSize);
}

bool Assemble(const TextSource& source, size_t sizeHint, CodeFile& file, AssemblyError& error,
              LineOffsets& lineOffsets, size_t pieceSize) {
  Assembler assembler(file, error);
  assembler.MarkLines(lineOffsets);
  return assembler.Run(source, sizeHint, pieceSize);
}

}  // namespace quarn
