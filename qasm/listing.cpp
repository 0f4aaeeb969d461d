/*
 * Turns the bytes of a code file into text that can be assembled again. Decode cuts the code into
 * adjoining items, each an instruction or raw bytes, and hands them over in ascending offset
 * order. Lister runs it three times: twice in FindLabels, to settle which offsets start a line and
 * which get a label, and once to write. The writing pass uses the same boundaries as the second,
 * so its items agree with the label tables. An instruction without a text form is written as a
 * note and its bytes.
 */
#include "qasm/listing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "qasm/mnemonics.h"

namespace quarn {

namespace {

constexpr uint32_t kBytesPerRawLine = 16;

// Why an instruction's bytes are listed raw instead of as the instruction.
enum class RawReason { None, CutOffByEnd, CutShortByTarget };

// One listing line's worth of code: an instruction (Row set) or raw bytes.
struct Item {
  uint32_t Offset;
  // Counts the opcode byte and, for a zero-terminated operand, the terminator too.
  uint32_t Length;
  const opcode_trans* Row;
  RawReason Reason;
  bool StartsInstruction;  // raw bytes that begin a cut instruction
};

// Decodes the code from offset 0, never letting an instruction run across a
// boundary (a jump target or symbol address): the bytes before the boundary
// are listed raw so that the boundary starts a line of its own. [boundaries]
// is sorted and unique. Calls [onItem] for every item in order.
template <typename OnItem>
void Decode(const std::vector<uint8_t>& code, const std::vector<uint32_t>& boundaries, OnItem onItem) {
  const auto size = static_cast<uint32_t>(code.size());
  size_t next = 0;  // first boundary after the current offset
  // The pending run of bytes that have no opcode row. Other items flush it first, which keeps the
  // run contiguous and the items in order.
  Item raw{0, 0, nullptr, RawReason::None, false};
  auto flushRaw = [&] {
    if (raw.Length > 0) onItem(raw);
    raw.Length = 0;
  };
  // Bytes that are no instruction gather into lines of up to 16.
  auto addRaw = [&](uint32_t offset, bool atBoundary) {
    // Flushing at a boundary makes that offset start an item; otherwise its label would fall
    // inside a line.
    if (raw.Length == kBytesPerRawLine || atBoundary) flushRaw();
    if (raw.Length == 0) raw = Item{offset, 0, nullptr, RawReason::None, false};
    ++raw.Length;
  };

  uint32_t at = 0;
  while (at < size) {
    bool atBoundary = next > 0 && boundaries[next - 1] == at;
    while (next < boundaries.size() && boundaries[next] <= at) {
      atBoundary = boundaries[next] == at;
      ++next;
    }
    uint32_t limit = next < boundaries.size() ? std::min(boundaries[next], size) : size;
    const opcode_trans* row = FindOpcode(code[at]);
    if (row == nullptr) {
      addRaw(at, atBoundary);
      ++at;
      continue;
    }
    uint32_t length = 0;  // 0: the instruction does not end inside the code
    if (row->Operand != OperandKind::ZString) {
      length = static_cast<uint32_t>(FixedLength(row->Operand));
      if (length > size - at) length = 0;
    } else {
      // The terminator counts: an opcode at 10, text at 11 and 12 and a zero at 13 give 13 - 10 +
      // 1 = 4. At the last byte of the code the search covers 0 bytes and finds nothing.
      const void* terminator = std::memchr(code.data() + at + 1, 0, size - at - 1);
      if (terminator != nullptr)
        length = static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - (code.data() + at)) + 1;
    }
    if (length != 0 && length <= limit - at) {
      flushRaw();
      onItem(Item{at, length, row, RawReason::None, false});
      at += length;
      continue;
    }
    // The instruction is cut off by the end of the code or by a boundary:
    // its bytes up to that point are raw, and decoding resumes there.
    RawReason reason = length == 0 && limit == size ? RawReason::CutOffByEnd : RawReason::CutShortByTarget;
    flushRaw();
    uint32_t end = length != 0 ? std::min(limit, at + length) : limit;
    // Forty bytes become lines of 16, 16 and 8. StartsInstruction is set on the first alone, so
    // the note appears once.
    for (uint32_t offset = at; offset < end; offset += kBytesPerRawLine)
      onItem(Item{offset, std::min(kBytesPerRawLine, end - offset), nullptr, reason, offset == at});
    at = end;
  }
  flushRaw();
}

bool IsTargetInstruction(const Item& item) {
  return item.Row != nullptr && item.Row->Syntax == OperandSyntax::Label;
}

// The item must be a whole instruction with a four-byte operand right behind its opcode byte.
int32_t OperandOf(const std::vector<uint8_t>& code, const Item& item) {
  return ReadInt32LE(code.data() + item.Offset + 1);
}

// LineReader ends a line at LF and drops a CR just before it, so neither may stand in a name or
// operand written as text.
bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n", 2)) != std::string_view::npos;
}

void AppendNumber(std::string& out, long long value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendLabel(std::string& out, uint32_t offset) {
  out += 'L';
  AppendNumber(out, offset);
}

// Good for one Run, as the source position only moves forward. The file, map and output are not
// copied and must outlive the object.
class Lister {
 public:
  Lister(const CodeFile& file, const CodeDebugMap* map, std::string& out)
      : file_(file), map_(map), code_(file.Code), out_(out) {
    size_ = static_cast<uint32_t>(code_.size());
  }

  void Run(std::string_view fileName) {
    // Has to come first: the header needs no tables, but WriteItem reads labelAt_ and label
    // operands are checked against startAt_.
    FindLabels();
    WriteHeader(fileName);
    Decode(code_, boundaries_, [&](const Item& item) { WriteItem(item); });
    // No item starts at size_, so a label for the end of the code has to be written after the last
    // one.
    if (labelAt_[size_]) WriteLabelLine(size_);
  }

 private:
  // startAt_ need not be asked: FindLabels makes each such address below size_ a boundary, and
  // Decode starts an item at every boundary.
  bool SymbolHasLabel(const CodeSymbol& symbol) const {
    return symbol.Address >= 0 && static_cast<uint32_t>(symbol.Address) <= size_ &&
           symbol.Name.find('\0') == std::string::npos && !HoldsLineBreak(symbol.Name);
  }

  // The sign is tested before the cast, which would turn -1 into 4294967295. Raw lines set
  // startAt_ too, so a jump to bytes that are no instruction can still have a label.
  bool TargetHasLabel(int32_t target) const {
    return target >= 0 && static_cast<uint32_t>(target) <= size_ && startAt_[static_cast<uint32_t>(target)];
  }

  // Decoding twice settles the boundaries: the second pass splits
  // instructions at every target the first one found. A target that the
  // second decoding does not start a line at is left unlabelled, and its jump
  // is listed raw.
  void FindLabels() {
    for (const CodeSymbol& symbol : file_.Symbols)
      if (SymbolHasLabel(symbol) && static_cast<uint32_t>(symbol.Address) < size_)
        boundaries_.push_back(static_cast<uint32_t>(symbol.Address));
    SortBoundaries();
    std::vector<uint32_t> targets;
    // If an instruction covers 5 to 9 and a jump goes to 7, this pass keeps it whole; the next
    // lists 5 and 6 raw and decodes afresh at 7. A target equal to size_ splits nothing and is
    // left out.
    Decode(code_, boundaries_, [&](const Item& item) {
      if (!IsTargetInstruction(item)) return;
      int32_t target = OperandOf(code_, item);
      if (target >= 0 && static_cast<uint32_t>(target) < size_) targets.push_back(static_cast<uint32_t>(target));
    });
    boundaries_.insert(boundaries_.end(), targets.begin(), targets.end());
    SortBoundaries();

    startAt_.assign(size_ + 1, false);
    startAt_[size_] = true;
    // Splitting may have removed jumps seen before or revealed new ones, so labels come from the
    // second pass alone. A negative target survives the casts to unsigned and back, and
    // TargetHasLabel rejects it.
    targets.clear();
    Decode(code_, boundaries_, [&](const Item& item) {
      startAt_[item.Offset] = true;
      if (IsTargetInstruction(item)) targets.push_back(static_cast<uint32_t>(OperandOf(code_, item)));
    });
    labelAt_.assign(size_ + 1, false);
    for (uint32_t target : targets)
      if (TargetHasLabel(static_cast<int32_t>(target))) labelAt_[target] = true;
    for (const CodeSymbol& symbol : file_.Symbols)
      if (SymbolHasLabel(symbol)) labelAt_[static_cast<uint32_t>(symbol.Address)] = true;
  }

  void SortBoundaries() {
    std::sort(boundaries_.begin(), boundaries_.end());
    // Drops only adjacent duplicates, hence the sort before it.
    boundaries_.erase(std::unique(boundaries_.begin(), boundaries_.end()), boundaries_.end());
  }

  void WriteHeader(std::string_view fileName) {
    out_ += "; qasm listing of ";
    // A line break in the name would end the comment and leave the rest to be read as assembly
    // text.
    for (char c : fileName) out_ += c == '\n' || c == '\r' ? '?' : c;
    out_ += "\n; code size ";
    AppendNumber(out_, size_);
    out_ += ", data size ";
    AppendNumber(out_, file_.DataSize);
    out_ += ", symbols ";
    AppendNumber(out_, static_cast<long long>(file_.Symbols.size()));
    out_ += "\n$DATA ";
    AppendNumber(out_, file_.DataSize);
    out_ += '\n';
    for (const CodeSymbol& symbol : file_.Symbols) {
      if (SymbolHasLabel(symbol)) {
        out_ += "$SYMBOL ";
        out_ += symbol.Name;
        out_ += ' ';
        AppendLabel(out_, static_cast<uint32_t>(symbol.Address));
      } else {
        // The name is given byte by byte in decimal: "AB" at address -1 becomes ".SYMBOL -1 65
        // 66". The cast below keeps bytes from 128 up positive.
        out_ += ".SYMBOL ";
        AppendNumber(out_, symbol.Address);
        for (char c : symbol.Name) {
          out_ += ' ';
          AppendNumber(out_, static_cast<uint8_t>(c));
        }
      }
      out_ += '\n';
    }
  }

  void WriteLabelLine(uint32_t offset) {
    AppendLabel(out_, offset);
    out_ += ":\n";
  }

  void WriteOffset(uint32_t offset) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, offset);
    size_t digits = static_cast<size_t>(result.ptr - buffer);
    if (digits < 8) out_.append(8 - digits, ' ');
    out_.append(buffer, result.ptr);
    out_ += ": ";
  }

  void WriteNote(std::string_view mnemonic, std::string_view what) {
    out_ += "; ";
    out_ += mnemonic;
    out_ += ' ';
    out_ += what;
    out_ += '\n';
  }

  void WriteRaw(const Item& item) {
    WriteOffset(item.Offset);
    out_ += ".BYTE";
    for (uint32_t i = 0; i < item.Length; ++i) {
      out_ += ' ';
      AppendNumber(out_, code_[item.Offset + i]);
    }
    out_ += '\n';
  }

  // The source line of the code from [offset] on, when it differs from the
  // one last written.
  void WritePosition(uint32_t offset) {
    if (map_ == nullptr) return;
    const std::vector<CodeDebugMap::LineRow>& rows = map_->Lines();
    // Moves to the last row at or before [offset], passing over rows that began inside the
    // previous item. This relies on rows sorted by offset and on items arriving in ascending
    // order.
    size_t row = nextRow_;
    while (row < rows.size() && rows[row].Offset <= offset) ++row;
    if (row == nextRow_) return;
    nextRow_ = row;
    const CodeDebugMap::LineRow& at = rows[row - 1];
    if (wrotePosition_ && at.File == lastFile_ && at.Line == lastLine_) return;
    wrotePosition_ = true;
    lastFile_ = at.File;
    lastLine_ = at.Line;
    if (at.Line == 0) {
      out_ += "; no source line\n";
      return;
    }
    out_ += "; ";
    for (char c : map_->Files()[at.File]) out_ += c == '\n' || c == '\r' ? '?' : c;
    out_ += ':';
    AppendNumber(out_, at.Line);
    out_ += '\n';
  }

  void WriteItem(const Item& item) {
    WritePosition(item.Offset);
    if (labelAt_[item.Offset]) WriteLabelLine(item.Offset);
    if (item.Row == nullptr) {
      // Null for bytes that are no instruction; it is used only under StartsInstruction, which
      // Decode sets only where a row was found.
      const opcode_trans* row = FindOpcode(code_[item.Offset]);
      if (item.StartsInstruction && item.Reason == RawReason::CutOffByEnd)
        WriteNote(row->Mnemonic, "cut off by the end of the code");
      if (item.StartsInstruction && item.Reason == RawReason::CutShortByTarget)
        WriteNote(row->Mnemonic, "cut short by a jump target or symbol");
      WriteRaw(item);
      return;
    }
    // After a refusal the note is already out, and all bytes of the instruction follow on one
    // line, even more than 16.
    if (!WriteInstruction(item)) WriteRaw(item);
  }

  // Writes the instruction as text, or explains in a note why it cannot be
  // and returns false.
  bool WriteInstruction(const Item& item) {
    const opcode_trans& row = *item.Row;
    std::string_view mnemonic = row.Mnemonic;
    // Declared outside the switch because [operand] may point into it until the line is written.
    char buffer[48];
    std::string_view operand;
    bool separated = true;
    switch (row.Syntax) {
      case OperandSyntax::None:
        separated = false;
        break;
      case OperandSyntax::Integer: {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, OperandOf(code_, item));
        operand = std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
        break;
      }
      case OperandSyntax::Register: {
        int32_t index = OperandOf(code_, item);
        if (index < 0) return WriteNoteAndRefuse(mnemonic, "with a negative register");
        buffer[0] = 'R';
        auto result = std::to_chars(buffer + 1, buffer + sizeof buffer, index);
        operand = std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
        break;
      }
      case OperandSyntax::Label: {
        int32_t target = OperandOf(code_, item);
        // A jump revealed only by the second pass may lead into the middle of an item, where no
        // label line can stand.
        if (!TargetHasLabel(target)) {
          std::string what = "to " + std::to_string(target) + ", which is no instruction offset";
          return WriteNoteAndRefuse(mnemonic, what);
        }
        buffer[0] = 'L';
        auto result = std::to_chars(buffer + 1, buffer + sizeof buffer, target);
        operand = std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
        break;
      }
      case OperandSyntax::Float: {
        float value;
        int32_t bits = OperandOf(code_, item);
        std::memcpy(&value, &bits, sizeof value);
        // ParseFloat32 accepts digits only, not "inf" or "nan".
        if (!std::isfinite(value)) return WriteNoteAndRefuse(mnemonic, "with a value that is not a finite number");
        // Gives the shortest text that reads back as the same float, so the operand's bits
        // survive.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        operand = std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
        break;
      }
      case OperandSyntax::String:
      case OperandSyntax::Name: {
        // Leaves out the opcode byte and the terminator: an item of length 5 has 3 bytes of text.
        operand = std::string_view(reinterpret_cast<const char*>(code_.data() + item.Offset + 1), item.Length - 2);
        if (HoldsLineBreak(operand)) return WriteNoteAndRefuse(mnemonic, "with a line break in its operand");
        if (operand.empty() && row.Syntax == OperandSyntax::Name)
          return WriteNoteAndRefuse(mnemonic, "with an empty name");
        break;
      }
    }
    // Output starts only here, after every refusal, so a refused instruction leaves no partial
    // line.
    WriteOffset(item.Offset);
    out_ += mnemonic;
    // An empty string operand still gets its blank.
    if (separated) {
      out_ += ' ';
      out_ += operand;
    }
    out_ += '\n';
    return true;
  }

  bool WriteNoteAndRefuse(std::string_view mnemonic, std::string_view what) {
    WriteNote(mnemonic, what);
    return false;
  }

  const CodeFile& file_;
  const CodeDebugMap* map_;
  size_t nextRow_ = 0;  // the first row of map_ not yet passed
  bool wrotePosition_ = false;
  uint32_t lastFile_ = 0;
  uint32_t lastLine_ = 0;
  const std::vector<uint8_t>& code_;
  std::string& out_;
  uint32_t size_ = 0;
  std::vector<uint32_t> boundaries_;
  // This and labelAt_ have size_ + 1 entries, so the end of the code can be looked up like any
  // offset.
  std::vector<bool> startAt_;
  std::vector<bool> labelAt_;
};

}  // namespace

std::string ListCodeFile(const CodeFile& file, std::string_view fileName, const CodeDebugMap* map) {
  std::string out;
  out.reserve(256 + file.Code.size() * 4);
  Lister(file, map, out).Run(fileName);
  return out;
}

}  // namespace quarn
