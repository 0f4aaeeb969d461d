#include "qasm/assembler.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "qasm/diagnostics.h"
#include "qasm/file_io.h"
#include "qasm/line_reader.h"
#include "qasm/mnemonics.h"
#include "qasm/operand_parser.h"

namespace quarn {

namespace {

constexpr size_t kMaxCodeSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

struct LabelDefinition {
  int32_t Offset;
  int64_t Line;
};

// A label operand whose offset is filled in once every label is known.
struct Fixup {
  size_t CodePosition;
  int32_t Label;
  int64_t Line;
};

// A symbol record in the order of its line; label symbols get their address
// at the end, raw ones (.SYMBOL) carry it.
struct PendingSymbol {
  std::string Name;
  bool HasLabel;
  int32_t LabelOrAddress;
  int64_t Line;
};

// Splits off the first blank-separated word of [text]; [rest] is what follows
// the word, starting at the blank after it (or empty).
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  rest = text.substr(end);
  return text.substr(0, end);
}

// Label number to its definition, with no allocation per label. The numbers
// a compiler hands out run densely from 1: those index a vector, kept at
// most about twice as long as there are labels; other numbers go to an
// open-addressing table. A label lies in one of the two: the vector once
// grown over a label in the table leaves it there.
class LabelTable {
 public:
  const LabelDefinition* Find(int32_t label) const {
    if (label >= 0 && static_cast<size_t>(label) < dense_.size()) {
      const LabelDefinition& definition = dense_[static_cast<size_t>(label)];
      if (definition.Line != 0) return &definition;
    }
    if (slots_.empty()) return nullptr;
    for (size_t i = SlotOf(label);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.Used) return nullptr;
      if (slot.Label == label) return &slot.Definition;
    }
  }

  // Adds the definition (its Line is 1 or more) unless the label has one;
  // returns the definition the label has afterwards and whether it is new.
  std::pair<const LabelDefinition*, bool> TryAdd(int32_t label, LabelDefinition definition) {
    if (const LabelDefinition* found = Find(label)) return {found, false};
    ++count_;
    if (label >= 0 && static_cast<size_t>(label) < 2 * count_ + kDenseSlack) {
      if (static_cast<size_t>(label) >= dense_.size()) {
        const size_t length = std::max(static_cast<size_t>(label) + 1, dense_.size() * 3 / 2);
        dense_.resize(std::min(length, 2 * count_ + kDenseSlack));
      }
      dense_[static_cast<size_t>(label)] = definition;
      return {&dense_[static_cast<size_t>(label)], true};
    }
    if ((sparse_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
    ++sparse_;
    return {&Place(label, definition), true};
  }

 private:
  static constexpr size_t kDenseSlack = 4096;

  struct Slot {
    bool Used = false;
    int32_t Label = 0;
    LabelDefinition Definition{};
  };

  size_t SlotOf(int32_t label) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(label)) * 0x9e3779b97f4a7c15ull) >>
                               shift_);
  }

  LabelDefinition& Place(int32_t label, LabelDefinition definition) {
    size_t i = SlotOf(label);
    while (slots_[i].Used) i = (i + 1) & mask_;
    slots_[i] = Slot{true, label, definition};
    return slots_[i].Definition;
  }

  // Rebuilds the sparse table with [size] slots, a power of two.
  void Rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (const Slot& slot : old)
      if (slot.Used) Place(slot.Label, slot.Definition);
  }

  std::vector<LabelDefinition> dense_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
  size_t sparse_ = 0;
};

// The digits of [text] from [at] to its end as a number of at most
// 2147483647 (or 2147483648 with [negative]); false for any other text.
bool DigitsToEnd(std::string_view text, size_t at, bool negative, int32_t& value) {
  const size_t count = text.size() - at;
  if (count == 0 || count > 10) return false;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (!IsDigit(c)) return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return false;
  value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

std::string LabelName(int32_t label) {
  std::string name = "L";
  name += std::to_string(label);
  return name;
}

class Assembler {
 public:
  Assembler(CodeFile& file, AssemblyError& error) : file_(file), error_(error) {}

  bool Run(std::string_view text) {
    file_ = CodeFile{};
    // No line encodes to more bytes than its own text holds, so the code
    // never has to move while it grows.
    file_.Code.reserve(std::min(text.size(), kMaxCodeSize + 1));
    AdviseHugePages(file_.Code.data(), file_.Code.capacity());
    LineReader reader(text);
    std::string_view line;
    while (reader.Next(line)) {
      line_ = reader.LineNumber();
      if (!AssembleLine(line)) return false;
    }
    return Finish();
  }

 private:
  bool Fail(int64_t line, std::string problem) {
    error_.Line = line;
    error_.Problem = std::move(problem);
    return false;
  }
  bool Fail(std::string problem) { return Fail(line_, std::move(problem)); }

  // The lines a compiler writes, in their plain form: "Ln:", a mnemonic
  // alone, or a mnemonic, one space and an integer, register or label
  // operand. Each is assembled exactly as the general path below would;
  // anything else, and every line with a problem, is left to that path.
  bool PlainLine(std::string_view line) {
    if (line.size() < 2) return false;
    const char first = line[0];
    if (first == 'L' && IsDigit(line[1])) {
      if (line.back() != ':') return false;
      int32_t label = 0;
      if (!DigitsToEnd(line.substr(0, line.size() - 1), 1, false, label)) return false;
      if (!labels_.TryAdd(label, LabelDefinition{static_cast<int32_t>(file_.Code.size()), line_}).second) return false;
      return true;
    }
    if (first < 'A' || first > 'Z') return false;
    uint64_t packed = 0;
    size_t end = 0;
    for (; end < line.size(); ++end) {
      const char c = line[end];
      if (!((c >= 'A' && c <= 'Z') || IsDigit(c))) break;
      if (end == 8) return false;
      packed |= uint64_t{static_cast<unsigned char>(c)} << (8 * end);
    }
    if (end < line.size() && line[end] != ' ') return false;
    const MnemonicMeaning meaning = LookUpPackedMnemonic(packed, end);
    if (meaning.Row == nullptr) return false;
    if (meaning.Syntax == OperandSyntax::None) {
      if (end != line.size()) return false;
      file_.Code.push_back(meaning.Row->Opcode);
      return true;
    }
    if (end + 1 >= line.size()) return false;
    const size_t at = end + 1;
    int32_t value = 0;
    switch (meaning.Syntax) {
      case OperandSyntax::Integer: {
        const bool negative = line[at] == '-';
        if (!DigitsToEnd(line, negative ? at + 1 : at, negative, value)) return false;
        break;
      }
      case OperandSyntax::Register:
        if (line[at] != 'R' || !DigitsToEnd(line, at + 1, false, value)) return false;
        break;
      case OperandSyntax::Label:
        if (line[at] != 'L' || !DigitsToEnd(line, at + 1, false, value)) return false;
        fixups_.push_back({file_.Code.size() + 1, value, line_});
        value = 0;
        break;
      default:
        return false;
    }
    uint8_t bytes[5] = {meaning.Row->Opcode};
    WriteInt32LE(bytes + 1, value);
    file_.Code.insert(file_.Code.end(), bytes, bytes + 5);
    return true;
  }

  bool AssembleLine(std::string_view line) {
    if (PlainLine(line)) {
      if (firstContentLine_ == 0) firstContentLine_ = line_;
      if (file_.Code.size() > kMaxCodeSize) return Fail("code larger than 2147483647 bytes");
      return true;
    }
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
    bool ok;
    if (content[0] == '$')
      ok = HeaderLine(content);
    else if (content[0] == '.')
      ok = RawLine(content);
    else if (content[0] == 'L' && content.size() > 1 && IsDigit(content[1]))
      ok = LabelLine(content);
    else
      ok = InstructionLine(content);
    if (ok && file_.Code.size() > kMaxCodeSize) return Fail("code larger than 2147483647 bytes");
    return ok;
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
    symbols_.push_back({std::string(name), true, label, line_});
    return true;
  }

  // ".BYTE" b ... | ".SYMBOL" address b ...
  bool RawLine(std::string_view content) {
    std::string_view rest;
    std::string_view word = FirstWord(content, rest);
    if (word == ".BYTE") {
      size_t before = file_.Code.size();
      if (!ReadBytes(rest, [&](uint8_t b) { file_.Code.push_back(b); })) return false;
      if (file_.Code.size() == before) return Fail(".BYTE needs at least one value");
      return true;
    }
    if (word == ".SYMBOL") {
      std::string_view addressText = FirstWord(TrimLeadingBlanks(rest), rest);
      int32_t address = 0;
      if (!ParseInteger(addressText, address, "address")) return false;
      std::string name;
      if (!ReadBytes(rest, [&](uint8_t b) { name.push_back(static_cast<char>(b)); })) return false;
      if (name.size() > kMaxSymbolNameLength) return Fail("symbol name longer than 255 bytes");
      symbols_.push_back({std::move(name), false, address, line_});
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
    auto [defined, added] = labels_.TryAdd(label, LabelDefinition{static_cast<int32_t>(file_.Code.size()), line_});
    if (!added)
      return Fail("duplicate label " + LabelName(label) + " (first defined on line " +
                  std::to_string(defined->Line) + ")");
    return true;
  }

  // MNEMONIC [operand]
  bool InstructionLine(std::string_view content) {
    std::string_view rest;
    std::string_view mnemonic = FirstWord(content, rest);
    MnemonicMeaning meaning = LookUpMnemonic(mnemonic);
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
      file_.Code.push_back(row.Opcode);
      file_.Code.insert(file_.Code.end(), text.begin(), text.end());
      file_.Code.push_back(0);
      return true;
    }

    std::string_view operand = FirstWord(TrimLeadingBlanks(rest), rest);
    if (syntax == OperandSyntax::None) {
      if (!operand.empty()) return Fail(std::string(mnemonic) + " takes no operand, found " + ShowInput(operand));
      file_.Code.push_back(row.Opcode);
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
        fixups_.push_back({file_.Code.size() + 1, value, line_});
        value = 0;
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
    file_.Code.push_back(row.Opcode);
    AppendInt32LE(file_.Code, value);
    return true;
  }

  bool UnknownMnemonic(std::string_view mnemonic) {
    std::string upper(mnemonic);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string problem = "unknown mnemonic " + ShowInput(mnemonic);
    if (upper != mnemonic && LookUpMnemonic(upper).Row != nullptr) problem += " (mnemonics are upper case)";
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

  const LabelDefinition* FindLabel(int32_t label) const { return labels_.Find(label); }

  // Resolves labels and symbols; of several problems the earliest line counts.
  bool Finish() {
    if (firstContentLine_ != 0 && dataLine_ == 0) return Fail(firstContentLine_, "missing $DATA line");
    const Fixup* undefinedUse = nullptr;
    for (const Fixup& fixup : fixups_) {
      const LabelDefinition* target = FindLabel(fixup.Label);
      if (target == nullptr) {
        undefinedUse = &fixup;
        break;
      }
      WriteInt32LE(file_.Code.data() + fixup.CodePosition, target->Offset);
    }
    const PendingSymbol* undefinedSymbol = nullptr;
    for (const PendingSymbol& symbol : symbols_) {
      if (symbol.HasLabel && FindLabel(symbol.LabelOrAddress) == nullptr) {
        undefinedSymbol = &symbol;
        break;
      }
    }
    if (undefinedUse != nullptr && (undefinedSymbol == nullptr || undefinedUse->Line < undefinedSymbol->Line))
      return Fail(undefinedUse->Line, "undefined label " + LabelName(undefinedUse->Label));
    if (undefinedSymbol != nullptr)
      return Fail(undefinedSymbol->Line, "$SYMBOL names undefined label " + LabelName(undefinedSymbol->LabelOrAddress));

    file_.Symbols.reserve(symbols_.size());
    for (PendingSymbol& symbol : symbols_) {
      int32_t address = symbol.HasLabel ? FindLabel(symbol.LabelOrAddress)->Offset : symbol.LabelOrAddress;
      file_.Symbols.push_back({std::move(symbol.Name), address});
    }
    return true;
  }

  CodeFile& file_;
  AssemblyError& error_;
  int64_t line_ = 0;
  int64_t firstContentLine_ = 0;
  int64_t dataLine_ = 0;
  LabelTable labels_;
  std::vector<Fixup> fixups_;
  std::vector<PendingSymbol> symbols_;
};

}  // namespace

bool Assemble(std::string_view text, CodeFile& file, AssemblyError& error) {
  return Assembler(file, error).Run(text);
}

}  // namespace quarn
