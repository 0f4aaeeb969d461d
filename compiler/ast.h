#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace quarn {

struct Env_Entry;

// Class tag of a tree node. Passes are free functions that switch on it.
enum class NodeKind : uint8_t {
  Expr_ConstInt,
  Expr_ConstFloat,
  Expr_String,
  Expr_Neg,
  Expr_Op,
  Expr_Bool,
  Expr_Seq,
  Expr_If,
  Expr_Id,
  Expr_Assign,
  Expr_Asm,
  Expr_Func,
  Expr_Return,
  Expr_Call,
  Expr_External,
  Expr_Conv,
  Expr_Cast,
  Expr_Special,
  Expr_Loop,
  BoolExpr_Const,
  BoolExpr_And,
  BoolExpr_Or,
  BoolExpr_Rel,
};

// Base of all nodes. Nodes carry data only and have no virtual functions:
// the arena that owns them destroys each by its Kind.
struct Root {
  explicit Root(NodeKind kind) : Kind(kind) {}
  ~Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  NodeKind Kind;
  // The number of the source file the node was built in, 0 for none; read
  // it with FileOf (compiler/source_files.h).
  uint8_t File = 0;
  // 0 until the checker sets it. Type codes are type keyword tokens, which
  // fit in 16 bits: with them the base takes one word.
  int16_t TypeCode = 0;
  int32_t Line = 0;
};
static_assert(sizeof(Root) == 8, "the base of every node is one word");

// Value and statement nodes.
struct Expr : Root {
  using Root::Root;
};
// Condition nodes.
struct BoolExpr : Root {
  using Root::Root;
};

#define QUARN_NODE(name, base)                   \
  struct name : base {                           \
    static constexpr NodeKind kKind = NodeKind::name; \
    name() : base(kKind) {}

QUARN_NODE(Expr_ConstInt, Expr)
  int32_t Value = 0;
};
QUARN_NODE(Expr_ConstFloat, Expr)
  float Value = 0.0f;
};
QUARN_NODE(Expr_String, Expr)
  std::string Text;
};
QUARN_NODE(Expr_Neg, Expr)
  Expr* Operand = nullptr;
};
QUARN_NODE(Expr_Op, Expr)
  char Op = 0;  // + - * / % & |
  Expr* Left = nullptr;
  Expr* Right = nullptr;
};
QUARN_NODE(Expr_Bool, Expr)
  BoolExpr* Cond = nullptr;
};
QUARN_NODE(Expr_Seq, Expr)
  Expr* First = nullptr;
  Expr* Second = nullptr;
};
QUARN_NODE(Expr_If, Expr)
  BoolExpr* Cond = nullptr;
  Expr* ThenPart = nullptr;
  Expr* ElsePart = nullptr;
  int32_t ThenLabel = 0;
  int32_t ElseLabel = 0;
  int32_t EndLabel = 0;
};
QUARN_NODE(Expr_Id, Expr)
  // The entry of the name, resolved when the node was built; the tree and
  // the symbols belong to one compilation, so the link lasts as long as
  // the node. A node built by hand without it keeps its qualified name aside
  // instead (DetachedName; see EntryOf in symbols.h).
  Env_Entry* Entry = nullptr;
};

// The detached name of [node] in the compilation under way (NodeArena).
void SetDetachedName(const Expr_Id& node, std::string name);
const std::string& DetachedName(const Expr_Id& node);
QUARN_NODE(Expr_Assign, Expr)
  Expr* Target = nullptr;  // Expr_Id or Expr_External
  Expr* Value = nullptr;
};
QUARN_NODE(Expr_Asm, Expr)
  std::string Text;
};
QUARN_NODE(Expr_Func, Expr)
  std::string Name;
  Expr* Body = nullptr;  // absent: an external host method
  int32_t Label = 0;
  Env_Entry* Entry = nullptr;  // the function's entry, resolved when built
};
QUARN_NODE(Expr_Return, Expr)
  std::string FuncName;
  Expr* Value = nullptr;
  Env_Entry* Entry = nullptr;  // the enclosing function's entry, as in Expr_Func
};
QUARN_NODE(Expr_Call, Expr)
  std::string Name;
  Expr* Args = nullptr;  // absent, one expression, or a left-deep Expr_Seq chain
  Env_Entry* Entry = nullptr;  // as in Expr_Func
};
QUARN_NODE(Expr_External, Expr)
  std::string Owner;   // f:obj
  std::string Member;  // a.b
};

enum ConvKind : int32_t { ckToInt = 1, ckToFloat = 2, ckToString = 3 };

QUARN_NODE(Expr_Conv, Expr)
  Expr* Operand = nullptr;
  int32_t Kind = 0;  // ConvKind
  int32_t FromType = 0;
};
QUARN_NODE(Expr_Cast, Expr)
  Expr* Operand = nullptr;
  int32_t TargetType = 0;
};

enum SpecialKind : int32_t { skTrap = 1, skSleep = 2, skWait = 3, skSignal = 4 };

QUARN_NODE(Expr_Special, Expr)
  int32_t Kind = 0;  // SpecialKind
  Expr* Operand = nullptr;
};
QUARN_NODE(Expr_Loop, Expr)
  int32_t Label = 0;
  Expr* Init = nullptr;
  BoolExpr* Cond = nullptr;
  Expr* Step = nullptr;
  Expr* Body = nullptr;
};
QUARN_NODE(BoolExpr_Const, BoolExpr)
  bool Value = false;
};
QUARN_NODE(BoolExpr_And, BoolExpr)
  BoolExpr* Left = nullptr;
  BoolExpr* Right = nullptr;
};
QUARN_NODE(BoolExpr_Or, BoolExpr)
  BoolExpr* Left = nullptr;
  BoolExpr* Right = nullptr;
};
QUARN_NODE(BoolExpr_Rel, BoolExpr)
  std::string Op;  // > < >= =< ==
  Expr* Left = nullptr;
  Expr* Right = nullptr;
};

#undef QUARN_NODE

// The storage of one tree's nodes. Nodes are placed one after the other in
// large blocks, each cut from the current block inline; a block is walked by
// reading each node's Kind. Releasing the arena destroys all its nodes at
// once, so trees of any depth are freed without recursion and a pass may
// simply drop a node it replaces. NewNode (compiler/compilation.h) makes the
// nodes of the compilation under way.
class NodeArena {
 public:
  NodeArena() = default;
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Room for a node of [size] bytes.
  void* Allocate(size_t size) {
    const size_t need = (size + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
    if (static_cast<size_t>(end_ - at_) < need) return NewBlockFor(size);
    void* at = at_;
    at_ += need;
    return at;
  }

  // Destroys every node and gives the blocks back: the arena is empty again.
  void Release();

  // A place in the arena: the nodes made after it can be given back alone,
  // as the code of each function is written once its definition is read.
  struct Mark {
    size_t Blocks = 0;
    char* At = nullptr;
    size_t Owning = 0;
  };
  Mark Place() const { return Mark{blocks_.size(), at_, owning_.size()}; }
  // Destroys the nodes made since [mark] (calling [forget] first for each,
  // when given) and gives back the blocks begun after it; one standard block
  // is kept for the next nodes. [mark] must be a Place of this arena from
  // no earlier Release or ReleaseTo before an older mark.
  void ReleaseTo(Mark mark, void (*forget)(const Root&) = nullptr);

  // The name of an Expr_Id that has no Entry (a tree built by hand); empty
  // when none was set. Few nodes need one, so it is kept outside the node.
  void SetDetachedName(const Expr_Id& node, std::string name);
  const std::string& DetachedName(const Expr_Id& node) const;

 private:
  struct Block {
    char* Bytes;
    size_t Used;
    size_t Size;
  };
  void* NewBlockFor(size_t size);
  void SyncUsed();
  void DestroyFrom(const Block& block, size_t at, void (*forget)(const Root&));
  bool DestroyOwning(size_t from, void (*forget)(const Root&));
  void FreeBlock(char* bytes, size_t size);

  char* at_ = nullptr;  // the free part of the current block
  char* end_ = nullptr;
  std::vector<Block> blocks_;
  char* spare_ = nullptr;  // a standard block given back by ReleaseTo
  std::unordered_map<const Expr_Id*, std::string> detached_;
  // The nodes with a destructor to run, in the order they were made: most
  // nodes have none, and without a forget callback or detached names only
  // these need a look when nodes are given back.
  std::vector<Root*> owning_;

  template <class T>
  friend T* NewNodeIn(NodeArena& arena);
};

template <class T>
T* NewNodeIn(NodeArena& arena) {
  static_assert(alignof(T) <= alignof(void*), "arena blocks align nodes to pointers");
  T* node = new (arena.Allocate(sizeof(T))) T();
  // A node not listed when the list fails holds no memory yet.
  if constexpr (!std::is_trivially_destructible_v<T>) arena.owning_.push_back(node);
  return node;
}

// Class test and cast: the node as T when it is of class T, else nullptr.
template <class T>
T* As(Root* node) {
  return node != nullptr && node->Kind == T::kKind ? static_cast<T*>(node) : nullptr;
}
template <class T>
bool Is(const Root* node) {
  return node != nullptr && node->Kind == T::kKind;
}

// The left spine of a long chain (a Seq's First links, an Op's Left links),
// gathered for a walk without recursion. All walks share one stack per
// class, so a chain costs no allocation: a walk pushes its nodes above those
// of the walks around it and drops them when it ends. Index 0 is the node
// pushed first, the top of the chain.
template <class T>
class Spine {
 public:
  Spine() : stack_(Stack()), base_(stack_.size()) {}
  // The chain from [top] down its [link] (Expr_Seq::First, Expr_Op::Left)
  // for as long as the linked node is a T.
  Spine(T* top, Expr* T::*link) : Spine() {
    for (T* node = top; node != nullptr; node = As<T>(node->*link)) Push(node);
  }
  ~Spine() { stack_.resize(base_); }
  Spine(const Spine&) = delete;
  Spine& operator=(const Spine&) = delete;

  void Push(T* node) { stack_.push_back(node); }
  size_t Size() const { return stack_.size() - base_; }
  T* operator[](size_t index) const { return stack_[base_ + index]; }
  // The node at the bottom of the chain, whose link is not a T.
  T* Deepest() const { return stack_.back(); }

 private:
  static std::vector<T*>& Stack() {
    static std::vector<T*> stack;
    return stack;
  }
  std::vector<T*>& stack_;
  size_t base_;
};

// Calls [visit] with a reference to each element of the left-deep list
// [top] (statements, arguments), first to last, so that it may replace it.
template <class Visit>
void ForEachInList(Expr_Seq* top, Visit&& visit) {
  Spine<Expr_Seq> spine(top, &Expr_Seq::First);
  visit(spine.Deepest()->First);
  for (size_t i = spine.Size(); i-- > 0;) visit(spine[i]->Second);
}

}  // namespace quarn
