#include "qasm/command.h"

#include <cstdio>
#include <string_view>

#include "fsys/file_names.h"
#include "fsys/output_file.h"
#include "qasm/assembler.h"
#include "qasm/code_file.h"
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
  image.Clear();
  Print(ListCodeFile(file, path));
  return 0;
}

int AssembleFile(const std::string& path, const std::string& outputPath) {
  InputFile input;
  if (!input.Open(path)) return Fail(path, "cannot open file");
  // Opened before the input is read, so that its temporary file is known to
  // the signal handlers for the whole run; a problem with it is reported
  // only after the problems of the input.
  OutputFile output(outputPath);
  CodeFile file;
  AssemblyError error;
  const bool assembled =
      Assemble([&](char* into, size_t size) { return input.Read(into, size); }, input.SizeHint(), file, error);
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
  if (!output.Write({CodeFileHeader(file), code, CodeFileSymbols(file)})) return Fail(outputPath, "cannot write file");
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
