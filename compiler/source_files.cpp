#include "compiler/source_files.h"

#include <unordered_map>
#include <vector>

#include "compiler/scanner.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

ScannerFile scanner_file;

namespace {

// Each name once, numbered; names[n - 1] views the key of number n.
std::unordered_map<std::string, uint32_t> numbers;
std::vector<const std::string*> names;
// The name of scanner_file.Number, or nullptr before the first file.
const std::string* current_name = nullptr;
// The numbers that do not fit in a node's File.
std::unordered_map<const Root*, uint32_t> kept_beside;

// Most tokens leave the file as it is: one comparison of its name.
void TakeUpScannerFile() {
  if (current_name != nullptr && *current_name == yyfilename) return;
  const auto [found, added] = numbers.try_emplace(yyfilename, static_cast<uint32_t>(names.size() + 1));
  if (added) names.push_back(&found->first);
  current_name = &found->first;
  scanner_file.Number = found->second;
  scanner_file.File = found->second < kFileKeptBeside ? static_cast<uint8_t>(found->second) : kFileKeptBeside;
}

}  // namespace

void ResetSourceFiles() {
  numbers.clear();
  names.clear();
  kept_beside.clear();
  current_name = nullptr;
  scanner_file = ScannerFile{};
  AfterToken = nullptr;
  TakeUpScannerFile();
}

void FollowIncludedFile() {
  AfterToken = &TakeUpScannerFile;
  TakeUpScannerFile();
}

void KeepFileBeside(const Root& node, uint32_t number) { kept_beside[&node] = number; }

uint32_t FileNumberOf(const Root& node) {
  if (node.File != kFileKeptBeside) return node.File;
  const auto found = kept_beside.find(&node);
  return found != kept_beside.end() ? found->second : 0;
}

const std::string& FileOf(const Root& node) {
  const uint32_t number = FileNumberOf(node);
  if (number == 0 || number > names.size()) return yyfilename;
  return *names[number - 1];
}

uint32_t SourceFileCount() { return static_cast<uint32_t>(names.size()); }

const std::string& SourceFileName(uint32_t number) { return *names.at(number - 1); }

void SemanticErrorAt(const Root& node, const std::string& message) {
  SemanticError(node.Line, FileOf(node), message);
}

}  // namespace quarn
