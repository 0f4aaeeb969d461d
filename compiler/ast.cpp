#include "compiler/ast.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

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
// The tree of one function lives at a time (GenerateUnit), so blocks are
// small: a block of huge pages would be resident as a whole.
constexpr size_t kBlockSize = size_t{64} << 10;
constexpr size_t kWord = sizeof(void*);

constexpr size_t RoundUp(size_t size) { return (size + kWord - 1) / kWord * kWord; }

// Destroys [node] and returns the room it took, in one dispatch on its Kind.
[[gnu::always_inline]] inline size_t Destroy(Root* node) {
  switch (node->Kind) {
#define QUARN_DESTROY(name)                                                                   \
  case NodeKind::name:                                                                        \
    if constexpr (!std::is_trivially_destructible_v<name>) static_cast<name*>(node)->~name(); \
    return RoundUp(sizeof(name));
    QUARN_EACH_NODE(QUARN_DESTROY)
#undef QUARN_DESTROY
  }
  return kWord;
}

}  // namespace

void* NodeArena::NewBlockFor(size_t size) {
  const size_t need = RoundUp(size);
  SyncUsed();
  const size_t blockSize = need > kBlockSize ? need : kBlockSize;
  char* at;
  if (blockSize == kBlockSize && spare_ != nullptr) {
    at = spare_;
    spare_ = nullptr;
  } else {
    at = static_cast<char*>(AllocateBytes(blockSize));
  }
  blocks_.push_back(Block{at, need, blockSize});
  at_ = at + need;
  end_ = at + blockSize;
  return at;
}

// The current block's Used, which Allocate counts in at_.
void NodeArena::SyncUsed() {
  if (!blocks_.empty() && at_ != nullptr) blocks_.back().Used = static_cast<size_t>(at_ - blocks_.back().Bytes);
}

void NodeArena::DestroyFrom(const Block& block, size_t at, void (*forget)(const Root&)) {
  if (forget == nullptr && detached_.empty()) {
    while (at < block.Used) at += Destroy(std::launder(reinterpret_cast<Root*>(block.Bytes + at)));
    return;
  }
  while (at < block.Used) {
    Root* node = std::launder(reinterpret_cast<Root*>(block.Bytes + at));
    if (forget != nullptr) forget(*node);
    if (node->Kind == NodeKind::Expr_Id) detached_.erase(static_cast<const Expr_Id*>(node));
    at += Destroy(node);
  }
}

// A function's nodes come and go block by block when it straddles a block's
// end: the last standard block given back is kept for the next one.
void NodeArena::FreeBlock(char* bytes, size_t size) {
  if (size == kBlockSize && spare_ == nullptr) {
    spare_ = bytes;
    return;
  }
  FreeBytes()(bytes);
}

NodeArena::~NodeArena() {
  Release();
  if (spare_ != nullptr) FreeBytes()(spare_);
}

// Destroys the nodes listed in owning_ from [from] on, unless [forget] or
// detached names call for a walk over every node (DestroyFrom); true when
// they were destroyed.
bool NodeArena::DestroyOwning(size_t from, void (*forget)(const Root&)) {
  if (forget != nullptr || !detached_.empty()) {
    owning_.resize(from);
    return false;
  }
  for (size_t i = from; i < owning_.size(); ++i) Destroy(owning_[i]);
  owning_.resize(from);
  return true;
}

void NodeArena::Release() {
  SyncUsed();
  const bool destroyed = DestroyOwning(0, nullptr);
  for (const Block& block : blocks_) {
    if (!destroyed) DestroyFrom(block, 0, nullptr);
    FreeBytes()(block.Bytes);
  }
  blocks_.clear();
  at_ = end_ = nullptr;
  detached_.clear();
  if (spare_ != nullptr) {
    FreeBytes()(spare_);
    spare_ = nullptr;
  }
}

void NodeArena::ReleaseTo(Mark mark, void (*forget)(const Root&)) {
  SyncUsed();
  // The mark's own block (none when it was taken before the first) keeps
  // the nodes below the mark.
  const size_t kept = mark.Blocks;
  if (kept > blocks_.size() || mark.Owning > owning_.size()) return;
  if (kept > 0) {
    const Block& block = blocks_[kept - 1];
    if (mark.At < block.Bytes || mark.At > block.Bytes + block.Used) return;
  }
  const bool destroyed = DestroyOwning(mark.Owning, forget);
  if (kept > 0) {
    Block& block = blocks_[kept - 1];
    if (!destroyed) DestroyFrom(block, static_cast<size_t>(mark.At - block.Bytes), forget);
    block.Used = static_cast<size_t>(mark.At - block.Bytes);
  }
  for (size_t i = kept; i < blocks_.size(); ++i) {
    if (!destroyed) DestroyFrom(blocks_[i], 0, forget);
    // A mark taken in an empty arena keeps the first block, emptied.
    if (i > 0 || kept > 0) FreeBlock(blocks_[i].Bytes, blocks_[i].Size);
  }
  if (kept == 0 && !blocks_.empty()) {
    blocks_.resize(1);
    blocks_[0].Used = 0;
    at_ = blocks_[0].Bytes;
  } else {
    blocks_.resize(kept);
    at_ = mark.At;
  }
  end_ = blocks_.empty() ? nullptr : blocks_.back().Bytes + blocks_.back().Size;
}

void NodeArena::SetDetachedName(const Expr_Id& node, std::string name) { detached_[&node] = std::move(name); }

const std::string& NodeArena::DetachedName(const Expr_Id& node) const {
  static const std::string none;
  const auto found = detached_.find(&node);
  return found != detached_.end() ? found->second : none;
}

}  // namespace quarn
