#include "compiler/ast.h"

#include <cstring>
#include <memory>
#include <vector>

namespace quarn {

namespace {

std::vector<std::unique_ptr<Root>>& Adopted() {
  static std::vector<std::unique_ptr<Root>> adopted;
  return adopted;
}

// Nodes are placed one after the other in large blocks, each after a word
// that holds its size, so ReleaseAllNodes can walk a block and run every
// node's destructor.
constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kWord = sizeof(void*);

struct Block {
  std::unique_ptr<char[]> Bytes;
  size_t Used = 0;
  size_t Size = 0;
};

std::vector<Block>& Blocks() {
  static std::vector<Block> blocks;
  return blocks;
}

size_t RoundUp(size_t size) { return (size + kWord - 1) / kWord * kWord; }

}  // namespace

Root* AdoptNode(Root* node) {
  std::unique_ptr<Root> owned(node);
  Adopted().push_back(std::move(owned));
  return node;
}

void* NodeMemory(size_t size) {
  const size_t need = kWord + RoundUp(size);
  std::vector<Block>& blocks = Blocks();
  if (blocks.empty() || blocks.back().Size - blocks.back().Used < need) {
    const size_t blockSize = need > kBlockSize ? need : kBlockSize;
    blocks.push_back(Block{std::unique_ptr<char[]>(new char[blockSize]), 0, blockSize});
  }
  Block& block = blocks.back();
  char* at = block.Bytes.get() + block.Used;
  const size_t rounded = RoundUp(size);
  std::memcpy(at, &rounded, kWord);
  block.Used += need;
  return at + kWord;
}

void ReleaseAllNodes() {
  for (Block& block : Blocks())
    for (size_t at = 0; at < block.Used;) {
      size_t size = 0;
      std::memcpy(&size, block.Bytes.get() + at, kWord);
      std::launder(reinterpret_cast<Root*>(block.Bytes.get() + at + kWord))->~Root();
      at += kWord + size;
    }
  Blocks().clear();
  Blocks().shrink_to_fit();
  Adopted().clear();
  Adopted().shrink_to_fit();
}

}  // namespace quarn
