/*
 * Numbers source files as the scanner enters them and maps a node's number back to a name for
 * diagnostics. The state lives in the current compilation's SourceFiles, so lookups must run under
 * the compilation that built the node. Until an include is opened, no per-token hook is set.
 */
#include "compiler/source_files.h"

#include "compiler/compilation.h"
#include "compiler/scanner.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

namespace {

SourceFiles& Files() { return CurrentCompilation().Files; }

// Most tokens leave the file as it is: one comparison of its name.
void TakeUpScannerFile() {
  SourceFiles& files = Files();
  if (files.CurrentName != nullptr && *files.CurrentName == yyfilename) return;
  // The proposed number counts only for a new name: returning from file 2 to file 1 proposes 3 but
  // finds 1.
  const auto [found, added] = files.Numbers.try_emplace(yyfilename, static_cast<uint32_t>(files.Names.size() + 1));
  // Rehashing leaves the map's keys in place, so these pointers stay valid.
  if (added) files.Names.push_back(&found->first);
  files.CurrentName = &found->first;
  files.Scanner.Number = found->second;
  // Numbers 1 to 254 fit; 255 and up all become the marker 255.
  files.Scanner.File = found->second < kFileKeptBeside ? static_cast<uint8_t>(found->second) : kFileKeptBeside;
}

}  // namespace

void TakeUpFirstSourceFile() {
  // The hook is global and would otherwise carry over from an earlier parse.
  AfterToken = nullptr;
  TakeUpScannerFile();
}

void FollowIncludedFile() {
  AfterToken = &TakeUpScannerFile;
  TakeUpScannerFile();
}

void KeepFileBeside(const Root& node, uint32_t number) { Files().KeptBeside[&node] = number; }

uint32_t FileNumberOf(const Root& node) {
  if (node.File != kFileKeptBeside) return node.File;
  const SourceFiles& files = Files();
  const auto found = files.KeptBeside.find(&node);
  return found != files.KeptBeside.end() ? found->second : 0;
}

const std::string& FileOf(const Root& node) {
  const uint32_t number = FileNumberOf(node);
  const SourceFiles& files = Files();
  if (number == 0 || number > files.Names.size()) return yyfilename;
  return *files.Names[number - 1];
}

uint32_t SourceFileCount() { return static_cast<uint32_t>(Files().Names.size()); }

// Number 0 wraps around, so at() throws.
const std::string& SourceFileName(uint32_t number) { return *Files().Names.at(number - 1); }

void SemanticErrorAt(const Root& node, const std::string& message) {
  SemanticError(node.Line, FileOf(node), message);
}

}  // namespace quarn
