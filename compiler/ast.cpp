#include "compiler/ast.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "compiler/symbols.h"
#include "fsys/huge_pages.h"

namespace quarn {

namespace {

#define QUARN_EACH_NODE(X)                                                                                   \
  X(Expr_ConstInt) X(Expr_ConstFloat) X(Expr_String) X(Expr_Neg) X(Expr_Op) X(Expr_Bool) X(Expr_Seq)        \
  X(Expr_If) X(Expr_Id) X(Expr_Assign) X(Expr_Asm) X(Expr_Func) X(Expr_Return) X(Expr_Call) X(Expr_External) \
  X(Expr_Conv) X(Expr_Cast) X(Expr_Special) X(Expr_Loop) X(BoolExpr_Const) X(BoolExpr_And) X(BoolExpr_Or)   \
  X(BoolExpr_Rel)

// Nodes are placed one after the other in large blocks, each taking its
// class's size rounded up to a word; a block is walked by reading each
// node's Kind.
constexpr size_t kBlockSize = kHugePageSize;
constexpr size_t kWord = sizeof(void*);

constexpr size_t RoundUp(size_t size) { return (size + kWord - 1) / kWord * kWord; }

size_t NodeSize(NodeKind kind) {
  switch (kind) {
#define QUARN_SIZE_OF(name) \
  case NodeKind::name:      \
    return RoundUp(sizeof(name));
    QUARN_EACH_NODE(QUARN_SIZE_OF)
#undef QUARN_SIZE_OF
  }
  return 0;
}

void Destroy(Root* node) {
  switch (node->Kind) {
#define QUARN_DESTROY(name)                                                                 \
  case NodeKind::name:                                                                      \
    if constexpr (!std::is_trivially_destructible_v<name>) static_cast<name*>(node)->~name(); \
    return;
    QUARN_EACH_NODE(QUARN_DESTROY)
#undef QUARN_DESTROY
  }
}

struct Block {
  std::unique_ptr<char, FreeBytes> Bytes;
  size_t Used = 0;
  size_t Size = 0;
};

// A block of [size] bytes. Blocks of the standard size are aligned to it and
// offered to the system as huge pages: a big tree then costs few page faults
// and few address-translation misses.
char* NewBlock(size_t size) { return static_cast<char*>(AllocateBytes(size)); }

std::vector<Block>& Blocks() {
  static std::vector<Block> blocks;
  return blocks;
}

// The current block's Used, which NodeMemory counts in node_arena.At.
void SyncUsed() {
  if (!Blocks().empty() && node_arena.At != nullptr)
    Blocks().back().Used = static_cast<size_t>(node_arena.At - Blocks().back().Bytes.get());
}

// Calls [visit] on every node in the arena, in the order they were made.
template <class Visit>
void ForEachNode(Visit visit) {
  SyncUsed();
  for (Block& block : Blocks())
    for (size_t at = 0; at < block.Used;) {
      Root* node = std::launder(reinterpret_cast<Root*>(block.Bytes.get() + at));
      const size_t size = NodeSize(node->Kind);
      visit(node);
      at += size;
    }
}

std::unordered_map<const Expr_Id*, std::string>& DetachedNames() {
  static std::unordered_map<const Expr_Id*, std::string> names;
  return names;
}

}  // namespace

void SetDetachedName(const Expr_Id& node, std::string name) { DetachedNames()[&node] = std::move(name); }

const std::string& DetachedName(const Expr_Id& node) {
  static const std::string none;
  const auto found = DetachedNames().find(&node);
  return found != DetachedNames().end() ? found->second : none;
}

NodeArena node_arena;

void* NewBlockFor(size_t size) {
  const size_t need = RoundUp(size);
  SyncUsed();
  std::vector<Block>& blocks = Blocks();
  const size_t blockSize = need > kBlockSize ? need : kBlockSize;
  blocks.push_back(Block{std::unique_ptr<char, FreeBytes>(NewBlock(blockSize)), 0, blockSize});
  // Nodes may now link to entries that a reset of the symbols would free.
  SetSymbolResetHook(&ForgetEntries);
  Block& block = blocks.back();
  char* at = block.Bytes.get();
  block.Used = need;
  node_arena.At = at + need;
  node_arena.End = at + blockSize;
  return at;
}

void ForgetEntries() {
  ForEachNode([](Root* node) {
    if (auto* id = As<Expr_Id>(node); id != nullptr && id->Entry != nullptr) {
      SetDetachedName(*id, id->Entry->Name);
      id->Entry = nullptr;
    }
    if (auto* call = As<Expr_Call>(node)) call->Entry = nullptr;
    if (auto* func = As<Expr_Func>(node)) func->Entry = nullptr;
    if (auto* ret = As<Expr_Return>(node)) ret->Entry = nullptr;
  });
}

void ReleaseAllNodes() {
  ForEachNode(&Destroy);
  node_arena = NodeArena{};
  Blocks().clear();
  Blocks().shrink_to_fit();
  DetachedNames().clear();
}

}  // namespace quarn
