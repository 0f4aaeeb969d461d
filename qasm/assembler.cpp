#include "qasm/assembler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "qasm/diagnostics.h"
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
    auto [it, added] = labels_.try_emplace(label, LabelDefinition{static_cast<int32_t>(file_.Code.size()), line_});
    if (!added)
      return Fail("duplicate label " + LabelName(label) + " (first defined on line " +
                  std::to_string(it->second.Line) + ")");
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

  const LabelDefinition* FindLabel(int32_t label) const {
    auto it = labels_.find(label);
    return it == labels_.end() ? nullptr : &it->second;
  }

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
  std::unordered_map<int32_t, LabelDefinition> labels_;
  std::vector<Fixup> fixups_;
  std::vector<PendingSymbol> symbols_;
};

}  // namespace

bool Assemble(std::string_view text, CodeFile& file, AssemblyError& error) {
  return Assembler(file, error).Run(text);
}

}  // namespace quarn
