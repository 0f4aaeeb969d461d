#include "qasm/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "fsys/debug_lines.h"
#include "fsys/file_names.h"
#include "fsys/output_file.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"
#include "qasm/debug_assembly.h"
#include "qasm/diagnostics.h"
#include "qasm/file_io.h"
#include "qasm/listing.h"
#include "quarn/version.h"

namespace quarn {

namespace {

constexpr std::string_view kUsage =
    "usage: qasm FILE.asm [-o OUTPUT.cod]\n"
    "       qasm -l FILE.cod\n";

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintLine(std::string_view text) {
  Print(text);
  Print("\n");
}

int Fail(std::string_view fileName, std::string_view problem) {
  PrintLine(FormatDiagnostic(fileName, 0, problem));
  return 1;
}

int UsageError(std::string_view problem) {
  PrintLine("qasm: " + std::string(problem));
  Print(kUsage);
  return 1;
}

// The largest code file the assembler writes: every byte of its code and of
// its symbol records comes from at least one byte of text.
constexpr size_t kMaxCodeFileSize = kCodeHeaderSize + kMaxTextSize;

// The code-offset map beside the code file [path], when it describes the
// code file of [key].
bool ReadDebugMapBeside(const std::string& path, const CodeFileKey& key, CodeDebugMap& map) {
  const std::string name = DebugMapFileFor(path);
  struct stat info;
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FileBytes bytes;
  if (ReadWholeFile(name, bytes, kMaxDebugMapFileSize) != ReadResult::Ok) return false;
  return ReadDebugMap(bytes.View().data(), bytes.View().size(), key, map) == DebugMapStatus::Valid;
}

int List(const std::string& path) {
  FileBytes image;
  switch (ReadWholeFile(path, image, kMaxCodeFileSize)) {
    case ReadResult::Ok:
      break;
    case ReadResult::CannotRead:
      return Fail(path, "cannot open file");
    case ReadResult::TooLarge:
      return Fail(path, "code file larger than " + std::to_string(kMaxCodeFileSize) + " bytes");
  }
  CodeFile file;
  std::string problem;
  if (!ParseCodeFile(image.View(), file, problem)) return Fail(path, "malformed code file: " + problem);
  const CodeFileKey key = CodeFileKey::Of(image.View().data(), image.View().size());
  image.Clear();
  CodeDebugMap map;
  const bool mapped = ReadDebugMapBeside(path, key, map);
  Print(ListCodeFile(file, path, mapped ? &map : nullptr));
  return 0;
}

// The debug lines beside the input [path], when there are any that read;
// whether they describe the input is known only once it has been read.
bool ReadDebugLinesBeside(const std::string& path, DebugLines& lines) {
  const std::string name = DebugLinesFileFor(path);
  struct stat info;
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || IsSameFile(name, path)) return false;
  FileBytes text;
  if (ReadWholeFile(name, text, kMaxTextSize) != ReadResult::Ok) return false;
  std::string problem;
  return ParseDebugLines(text.View(), lines, problem);
}

// A code-offset map at [mapPath] that reads as one (so no other kind of
// file is ever taken for it), left by an earlier run: it may describe the
// same code bytes from other source lines.
void RemoveOldDebugMap(const std::string& mapPath) {
  struct stat info;
  if (::lstat(mapPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  FileBytes bytes;
  if (ReadWholeFile(mapPath, bytes, kMaxDebugMapFileSize) != ReadResult::Ok) return;
  CodeDebugMap map;
  const DebugMapStatus status = ReadDebugMap(bytes.View().data(), bytes.View().size(), map);
  if (status == DebugMapStatus::Valid || status == DebugMapStatus::UnknownVersion) ::unlink(mapPath.c_str());
}

// Writes the code-offset map of the code just written to [outputPath] beside
// it, or, when there is none to write, removes one from an earlier run.
// Only a regular code file gets a map: not a device, a FIFO or the input.
void WriteDebugMapBeside(const std::string& inputPath, const std::string& outputPath, const CodeDebugMap* map) {
  struct stat info;
  if (::stat(outputPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::string mapPath = DebugMapFileFor(outputPath);
  if (IsSameFile(mapPath, inputPath) || IsSameFile(mapPath, DebugLinesFileFor(inputPath))) return;
  // Nor is a map written through a FIFO or a device of that name.
  if (::stat(mapPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  if (map == nullptr) {
    RemoveOldDebugMap(mapPath);
    return;
  }
  const std::vector<uint8_t> bytes = WriteDebugMap(*map);
  OutputFile output(mapPath);
  if (!output.Write({std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())}))
    PrintLine(FormatDiagnostic(mapPath, 0, "cannot write file"));
}

int AssembleFile(const std::string& path, const std::string& outputPath) {
  InputFile input;
  if (!input.Open(path)) return Fail(path, "cannot open file");
  DebugLines lines;
  const bool hasLines = ReadDebugLinesBeside(path, lines);
  // Opened before the input is read, so that its temporary file is known to
  // the signal handlers for the whole run; a problem with it is reported
  // only after the problems of the input.
  OutputFile output(outputPath);
  CodeFile file;
  AssemblyError error;
  LineOffsets offsets;
  AsmHash hash;
  if (hasLines) offsets.Lines = RunLines(lines);
  const bool assembled = Assemble(
      [&](char* into, size_t size) {
        const size_t got = input.Read(into, size);
        if (hasLines) hash.Update(into, got);
        return got;
      },
      input.SizeHint(), file, error, offsets);
  // A file that cannot be read to its end is reported as such, whatever its
  // text held before.
  if (!assembled) input.SkipRest();
  if (input.Failed()) return Fail(path, "cannot open file");
  input.Close();
  if (!assembled) {
    PrintLine(FormatDiagnostic(path, error.Line, error.Problem));
    return 1;
  }
  if (IsSameFile(path, outputPath)) return Fail(outputPath, "output would overwrite the input file");
  const std::string_view code(reinterpret_cast<const char*>(file.Code.data()), file.Code.size());
  const std::string header = CodeFileHeader(file);
  const std::string symbols = CodeFileSymbols(file);
  if (!output.Write({header, code, symbols})) return Fail(outputPath, "cannot write file");
  CodeDebugMap map;
  bool mapped = false;
  if (hasLines && lines.Key == AsmKey{hash.Size(), hash.Value()}) {
    WordHash codeHash;
    for (std::string_view part : {std::string_view(header), code, std::string_view(symbols)})
      codeHash.Update(part.data(), part.size());
    const CodeFileKey key{header.size() + code.size() + symbols.size(), codeHash.Value()};
    mapped = BuildCodeDebugMap(lines, offsets.Offsets, file, key, map);
  }
  WriteDebugMapBeside(path, outputPath, mapped ? &map : nullptr);
  return 0;
}

int RunCommand(const std::vector<std::string>& arguments) {
  bool list = false;
  std::string outputPath;
  bool hasOutput = false;
  std::string inputPath;
  bool hasInput = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      Print(kUsage);
      return 0;
    }
    if (argument == "--version") {
      PrintLine("qasm " QUARN_VERSION_STRING);
      return 0;
    }
    if (argument == "-l") {
      list = true;
    } else if (argument == "-o") {
      if (i + 1 == arguments.size()) return UsageError("-o needs a file name");
      if (hasOutput) return UsageError("-o given twice");
      outputPath = arguments[++i];
      hasOutput = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("unknown option " + ShowInput(argument));
    } else {
      if (hasInput) return UsageError("more than one input file");
      inputPath = argument;
      hasInput = true;
    }
  }
  if (!hasInput) return UsageError("no input file");
  if (list) {
    if (hasOutput) return UsageError("-o does not go with -l");
    return List(inputPath);
  }
  return AssembleFile(inputPath, hasOutput ? outputPath : WithExtension(inputPath, ".cod"));
}

}  // namespace

int RunQasm(const std::vector<std::string>& arguments) {
  const int status = RunCommand(arguments);
  // A message or listing that could not be written all is a failure too.
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return written ? status : 1;
}

}  // namespace quarn
