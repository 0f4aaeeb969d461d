#include "compiler/driver.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <exception>
#include <memory>
#include <string_view>

#include "LexLib/lexlib.h"
#include "compiler/assembler_handoff.h"
#include "compiler/compilation.h"
#include "compiler/debug_lines.h"
#include "fsys/file_names.h"
#include "diagnostics/diagnostics.h"
#include "quarn/q_exception.h"
#include "quarn/version.h"

namespace quarn {

namespace {

constexpr const char* kBanner = "Quarn compiler 0.1\r\n";
constexpr const char* kUsage = "quarnc <input file>\r\n";
constexpr const char* kHelp =
    "usage: quarnc FILE.q\n"
    "Compiles FILE.q to FILE.asm beside it and, when the compile is clean, starts qasm on it,\n"
    "which writes FILE.cod. The exit status is 0 only when FILE.cod was written.\n"
    "To compile and run in one step: quarn FILE.q\n";
constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// A directory is no source file.
bool IsSourceFile(const std::string& name, struct stat& info) {
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// True when [outputName] names the source file itself (a source called
// prog.asm, or a link to it): creating the output would wipe out the source.
bool WouldOverwriteSource(const std::string& outputName, const struct stat& source) {
  struct stat output;
  return ::stat(outputName.c_str(), &output) == 0 && output.st_dev == source.st_dev && output.st_ino == source.st_ino;
}

// Detaches the output sink when the output file goes out of scope, also
// when the parse ends with an exception.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void CouldNotOpen(const std::string& name) { std::printf("Could not open %s\n", name.c_str()); }

}  // namespace

int Compile(int argc, const char* const* argv, AtEnd atEnd) {
  // Made here, so the messages of this run and its tree have one home.
  auto compilation = std::make_unique<Compilation>();
  // A failure that leaves by an exception frees it all the same: the
  // process then ends through the caller's report, not at once.
  struct Leave {
    std::unique_ptr<Compilation>& Owned;
    AtEnd When;
    int Unwinding = std::uncaught_exceptions();
    ~Leave() {
      if (When == AtEnd::LeaveToExit && std::uncaught_exceptions() == Unwinding) (void)Owned.release();
    }
  } leave{compilation, atEnd};
  CompilationScope scope(*compilation);

  std::setlocale(LC_NUMERIC, "C");
  std::locale::global(std::locale::classic());

  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf("%s", kHelp);
    return kSuccess;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("quarnc %s\n", QUARN_VERSION_STRING);
    return kSuccess;
  }
  std::printf("%s\n", kBanner);
  if (argc < 2) {
    std::printf("%s\n", kUsage);
    return kFailure;
  }

  const std::string sourceName = argv[1];
  const std::string outputName = WithExtension(sourceName, ".asm");
  struct stat sourceInfo;
  if (!IsSourceFile(sourceName, sourceInfo)) {
    CouldNotOpen(sourceName);
    return kFailure;
  }

  // A source that exists but cannot be read (or is empty) takes the usual
  // way, an empty output handed to the assembler, but is no success.
  const bool sourceOpened = OpenSource(sourceName, nullptr);

  if (WouldOverwriteSource(outputName, sourceInfo)) {
    CouldNotOpen(outputName);
    ResetScanner();
    return kFailure;
  }
  // "e": the descriptor is not passed on to the assembler.
  std::unique_ptr<std::FILE, FileCloser> outputFile(std::fopen(outputName.c_str(), "wbe"));
  if (outputFile == nullptr) {
    CouldNotOpen(outputName);
    ResetScanner();
    return kFailure;
  }

  // Lines come in large blocks already; a second buffer would only copy them.
  std::setvbuf(outputFile.get(), nullptr, _IONBF, 0);
  std::string debugLines;
  ParseAndGenerate(outputFile.get(), nullptr, nullptr, &debugLines);
  bool written = std::fclose(outputFile.release()) == 0;
  ResetScanner();
  if (!written) throw QException("compiler:Compile", "could not write " + outputName);

  if (ErrorFlag()) return kFailure;
  // The source positions are a by-product: without them the assembler
  // still runs, and writes no code-offset map.
  if (debugLines.empty() || !WriteDebugLinesFile(outputName, sourceName, debugLines))
    std::printf("Could not write %s\n", DebugLinesFileFor(outputName).c_str());
  const bool assembled = RunAssembler(outputName);
  return sourceOpened && assembled ? kSuccess : kFailure;
}

}  // namespace quarn
