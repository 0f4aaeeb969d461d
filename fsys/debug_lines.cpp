#include "fsys/debug_lines.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "fsys/file_names.h"

namespace quarn {

namespace {

void AppendNumber(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// [value] in decimal at [at]; returns its end. Run fields are mostly one
// or two digits.
char* WriteDecimal(char* at, int64_t value) {
  if (value >= 0 && value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  return std::to_chars(at, at + 20, value).ptr;
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits the text into lines, each ending in LF.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // The next line without its LF; false at the end or for a last line
  // without LF, which a whole file never has.
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  // Where the next line starts.
  size_t Offset() const { return at_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A decimal number with an optional "-" and no leading zeros, within
// [low, high]; it is all of [text].
bool ReadNumber(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  const size_t digits = text[0] == '-' ? 1 : 0;
  if (text.size() > digits + 1 && text[digits] == '0') return false;
  if (text.size() > 1 && text == "-0") return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low && value <= high;
}

// The number field at [at], ending at a blank, an LF or [end]: decimal digits,
// "-" first for a negative one, no leading zeros, within [low, high].
// Returns the end of its digits, or nullptr.
inline const char* NumberField(const char* at, const char* end, int64_t low, int64_t high, int64_t& value) {
  const bool negative = at != end && *at == '-';
  at += negative;
  const char* const digits = at;
  uint64_t magnitude = 0;
  constexpr ptrdiff_t kMaxDigits = 18;  // below 2^63 whatever they are
  for (; at != end && *at >= '0' && *at <= '9'; ++at) {
    if (at - digits == kMaxDigits) return nullptr;
    magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
  }
  if (at == digits || (*digits == '0' && (at - digits > 1 || negative))) return nullptr;
  if (at != end && *at != ' ' && *at != '\n') return nullptr;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return value >= low && value <= high ? at : nullptr;
}

// The run line at [at] when it has the short form of most runs, "DA" or
// "DA DL" with one or two digits each and no file: its fields, and the end
// of its LF. Otherwise nullptr, and the line is read field by field.
inline const char* ShortRun(const char* at, const char* end, int64_t& advance, int64_t& step) {
  // The longest short form, "99 -99" and its LF, lies within the 8 bytes.
  if (end - at < 8) return nullptr;
  const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); };
  if (digit(*at) - 1 >= 9) return nullptr;
  advance = digit(*at++);
  if (digit(*at) < 10) advance = advance * 10 + digit(*at++);
  step = 1;
  if (*at == ' ') {
    const bool negative = *++at == '-';
    at += negative;
    if (digit(*at) >= 10) return nullptr;
    int64_t value = digit(*at++);
    if (value == 0) {
      if (negative) return nullptr;
    } else if (digit(*at) < 10) {
      value = value * 10 + digit(*at++);
    }
    step = negative ? -value : value;
  }
  return *at == '\n' ? at + 1 : nullptr;
}

// Splits [text] at single spaces into at most [max] fields; false for more,
// for an empty field, or for no field.
size_t SplitFields(std::string_view text, std::string_view* fields, size_t max) {
  size_t count = 0;
  size_t at = 0;
  while (count < max) {
    const size_t space = text.find(' ', at);
    const std::string_view field = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    if (field.empty()) return 0;
    fields[count++] = field;
    if (space == std::string_view::npos) return count;
    at = space + 1;
  }
  return 0;
}

bool DecodeName(std::string_view text, std::string& name) {
  name.clear();
  name.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (text.size() - i < 3) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      name += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      if (NeedsEscape(static_cast<unsigned char>(c))) return false;
      name += c;
    }
  }
  return true;
}

bool ReadHash(std::string_view text, uint64_t& hash) {
  if (text.size() != 16) return false;
  hash = 0;
  for (char c : text) {
    const int value = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= '0' && c <= '9' ? c - '0' : -1;
    if (value < 0) return false;
    hash = hash << 4 | static_cast<uint64_t>(value);
  }
  return true;
}

bool Refuse(std::string& problem, std::string why) {
  problem = std::move(why);
  return false;
}

}  // namespace

AsmKey AsmKey::Of(std::string_view text) {
  AsmHash hash;
  hash.Update(text);
  return AsmKey{hash.Size(), hash.Value()};
}

std::string FormatDebugLines(const DebugLines& lines) {
  std::string out;
  out.reserve(64 + lines.Runs.size() * 4);
  out.append(kDebugLinesMagic).append(" ");
  AppendNumber(out, kDebugLinesVersion);
  out += "\nasm ";
  AppendNumber(out, static_cast<int64_t>(lines.Key.Size));
  out += ' ';
  for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(lines.Key.Hash >> shift) & 0xF];
  out += '\n';
  for (const std::string& name : lines.Files) {
    out += "file ";
    for (char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (NeedsEscape(byte)) {
        out += '%';
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  out += "runs\n";
  // The runs are most of the file: each is written straight into a small
  // buffer with room for the longest run line, which is appended whenever
  // it fills, so the string is neither zero-filled nor copied again.
  constexpr size_t kMaxRunLine = 20 + 1 + 11 + 1 + 10 + 1;
  char buffer[4096];
  char* const flushAt = buffer + sizeof buffer - kMaxRunLine;
  char* at = buffer;
  DebugLineRun before;
  for (const DebugLineRun& run : lines.Runs) {
    if (at > flushAt) {
      out.append(buffer, at);
      at = buffer;
    }
    at = WriteDecimal(at, run.Line - before.Line);
    const int64_t step = int64_t{run.SourceLine} - before.SourceLine;
    if (step != 1 || run.File != before.File) {
      *at++ = ' ';
      at = WriteDecimal(at, step);
      if (run.File != before.File) {
        *at++ = ' ';
        at = WriteDecimal(at, run.File);
      }
    }
    *at++ = '\n';
    before = run;
  }
  out.append(buffer, at);
  out += "end ";
  AppendNumber(out, static_cast<int64_t>(lines.Runs.size()));
  out += '\n';
  return out;
}

bool ParseDebugLines(std::string_view text, DebugLines& lines, std::string& problem) {
  LineReader reader(text);
  std::string_view line;
  std::string_view fields[3];
  if (!reader.Next(line) || SplitFields(line, fields, 2) != 2 || fields[0] != kDebugLinesMagic)
    return Refuse(problem, "not a debug-lines file");
  int64_t version = 0;
  if (!ReadNumber(fields[1], 0, std::numeric_limits<int32_t>::max(), version) || version != kDebugLinesVersion)
    return Refuse(problem, "unknown version " + std::string(fields[1].substr(0, 20)));

  DebugLines read;
  int64_t size = 0;
  if (!reader.Next(line) || SplitFields(line, fields, 3) != 3 || fields[0] != "asm" ||
      !ReadNumber(fields[1], 0, std::numeric_limits<int64_t>::max(), size) || !ReadHash(fields[2], read.Key.Hash))
    return Refuse(problem, "malformed asm line");
  read.Key.Size = static_cast<uint64_t>(size);

  for (;;) {
    if (!reader.Next(line)) return Refuse(problem, "cut short before the runs");
    if (line == "runs") break;
    if (line.substr(0, 5) != "file ") return Refuse(problem, "malformed file line");
    std::string name;
    if (!DecodeName(line.substr(5), name)) return Refuse(problem, "malformed file name");
    read.Files.push_back(std::move(name));
  }

  // The runs are most of the file: read field by field in place.
  constexpr int64_t kMaxLine = std::numeric_limits<int32_t>::max();
  const char* at = text.data() + reader.Offset();
  const char* const textEnd = text.data() + text.size();
  // A run line takes two bytes at least.
  read.Runs.reserve(static_cast<size_t>(textEnd - at) / 2);
  DebugLineRun before;
  for (;;) {
    if (at == textEnd) return Refuse(problem, "cut short in the runs");
    if (*at == 'e') {
      const char* const lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(textEnd - at)));
      int64_t runs = 0;
      if (lineEnd == nullptr ||
          SplitFields(std::string_view(at, static_cast<size_t>(lineEnd - at)), fields, 3) != 2 ||
          fields[0] != "end" || !ReadNumber(fields[1], 0, std::numeric_limits<int64_t>::max(), runs) ||
          static_cast<uint64_t>(runs) != read.Runs.size())
        return Refuse(problem, "malformed end line");
      if (lineEnd + 1 != textEnd) return Refuse(problem, "text after the end line");
      break;
    }
    int64_t advance = 0;
    int64_t step = 1;
    if (const char* next = ShortRun(at, textEnd, advance, step);
        next != nullptr && advance <= std::numeric_limits<int64_t>::max() - before.Line) {
      const int64_t sourceLine = before.SourceLine + step;
      if (before.File == 0 ? sourceLine != 0 : sourceLine < 1 || sourceLine > kMaxLine)
        return Refuse(problem, "run with a line outside its file");
      before = DebugLineRun{before.Line + advance, before.File, static_cast<int32_t>(sourceLine)};
      read.Runs.push_back(before);
      at = next;
      continue;
    }
    step = 1;
    int64_t file = before.File;
    at = NumberField(at, textEnd, 1, std::numeric_limits<int64_t>::max() - before.Line, advance);
    if (at != nullptr && at != textEnd && *at == ' ') at = NumberField(at + 1, textEnd, -kMaxLine, kMaxLine, step);
    if (at != nullptr && at != textEnd && *at == ' ') {
      at = NumberField(at + 1, textEnd, 0, static_cast<int64_t>(read.Files.size()), file);
      if (file == before.File) at = nullptr;
    }
    if (at == nullptr || at == textEnd || *at != '\n') return Refuse(problem, "malformed run");
    ++at;
    const int64_t sourceLine = before.SourceLine + step;
    if (file == 0 ? sourceLine != 0 : sourceLine < 1 || sourceLine > kMaxLine)
      return Refuse(problem, "run with a line outside its file");
    DebugLineRun run{before.Line + advance, static_cast<uint32_t>(file), static_cast<int32_t>(sourceLine)};
    read.Runs.push_back(run);
    before = run;
  }
  lines = std::move(read);
  return true;
}

bool RunsFollowRules(const DebugLines& lines) {
  DebugLineRun before;
  for (const DebugLineRun& run : lines.Runs) {
    if (run.Line <= before.Line || run.File > lines.Files.size()) return false;
    if (run.File == 0 ? run.SourceLine != 0 : run.SourceLine < 1) return false;
    before = run;
  }
  return true;
}

bool ParseDebugLinesFor(std::string_view text, const AsmKey& key, DebugLines& lines, std::string& problem) {
  DebugLines read;
  if (!ParseDebugLines(text, read, problem)) return false;
  if (!(read.Key == key)) return Refuse(problem, "made for another assembly text");
  lines = std::move(read);
  return true;
}

std::string DebugLinesFileFor(std::string_view asmPath) { return WithExtension(asmPath, ".qdbg"); }

}  // namespace quarn
