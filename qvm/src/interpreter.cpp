#include "interpreter.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "cell_access.h"
#include "current_context.h"
#include "code_operands.h"
#include "fused_code.h"
#include "hook_slots.h"
#include "positions.h"
#include "quarn/opcodes.h"
#include "value_ops.h"
#include "vm_state.h"

// A build may choose the dispatch: computed gotos where the compiler has
// them, else one switch.
#if !defined(QUARN_COMPUTED_GOTO)
#if defined(__GNUC__) || defined(__clang__)
#define QUARN_COMPUTED_GOTO 1
#else
#define QUARN_COMPUTED_GOTO 0
#endif
#endif

namespace quarn {

namespace {

// The arithmetic and compare rules of the fast paths are value_ops.h's.
using value_fast::Holds;
using value_fast::IntegerOperation;
using value_fast::IsInteger;

// The cells and constants of a loop `B: D D|I op P; D I op P; D D|I cmp J B`
// (the body, then a loop step whose branch goes back to the body), all
// checked to lie below the first free cell.
struct LoopOperands {
  Variant* A = nullptr;
  const Variant* B = nullptr;  // nullptr: the body's second operand is BodyConstant
  Variant* To = nullptr;
  Variant* Counter = nullptr;
  const Variant* Bound = nullptr;  // nullptr: the bound is BoundConstant
  int32_t BodyConstant = 0;
  int32_t BoundConstant = 0;
  int64_t Step = 0;          // what the step adds: its constant, negated for SUB (exact in 64 bits)
  bool JumpOnTrue = false;   // JNZ
};

// Runs such a loop, iteration by iteration exactly as the body's and the
// step's sequences would, until it leaves, and gives how far IP moves: 48
// past the branch when the loop ends; 16 or 32 to the step or its compare
// when the step cannot go on by itself, whose own handler then does; 0 when
// the body cannot, and the plain instructions run it. [above] is the first
// free cell. The cells above the top are written only when the loop ends:
// every iteration overwrites them, and each sequence handed over to pushes
// two values before anything else.
template <Opcode kOp, bool kSecondIsCell, Opcode kCompare>
[[gnu::noinline]] int RunLoop(const LoopOperands& operands, Variant* above) {
  // A copy the stores through the cells cannot alias, so it stays in registers.
  const LoopOperands loop = operands;
  const Variant constant_bound = Variant::Integer(loop.BoundConstant);
  const Variant* const bound = loop.Bound != nullptr ? loop.Bound : &constant_bound;
  for (;;) {
    RawCell r;
    if constexpr (kSecondIsCell) {
      if (!FastOperation<kOp>(*loop.A, *loop.B, r)) [[unlikely]] return 0;
    } else {
      if (!FastOperation<kOp>(*loop.A, loop.BodyConstant, r)) [[unlikely]] return 0;
    }
    CellAccess::Write(*loop.To, r);
    // The step and the compare read their cells after the writes before
    // them, as any of the cells may be the same.
    int32_t stepped;
    if (!IsInteger(*loop.Counter) || !IntegerOperation<Opcode::ADD>(loop.Counter->IntegerValue(), loop.Step, stepped))
        [[unlikely]]
      return 16;
    CellAccess::Replace(*loop.Counter, CellAccess::Integer(stepped));
    if (!IsInteger(*bound)) [[unlikely]] return 32;
    const int32_t bound_value = bound->IntegerValue();
    const bool holds = Holds<kCompare>(stepped, bound_value);
    if (holds != loop.JumpOnTrue) [[unlikely]] {
      CellAccess::Write(above[1], CellAccess::Integer(bound_value));
      above[0] = Variant::Boolean(holds);
      return 48;
    }
  }
}

// The byte offset in the stack of cell BP + d for the operand at [operand].
// A negative index wraps to a huge offset, so one unsigned test against the
// live part of the stack checks both ends.
inline uint64_t CellOffset(int32_t bp, const uint8_t* operand) {
  return static_cast<uint64_t>(int64_t(bp) + ReadInt32(operand)) * sizeof(Variant);
}
inline Variant* CellAt(Variant* stack, uint64_t offset) {
  return reinterpret_cast<Variant*>(reinterpret_cast<char*>(stack) + offset);
}

// Stack cell BP + d of the operand at [operand] anywhere in the stack, else nullptr.
inline Variant* AnyCell(Variant* stack, int32_t top, int32_t bp, const uint8_t* operand) {
  const int64_t index = int64_t(bp) + ReadInt32(operand);
  return static_cast<uint64_t>(index) <= static_cast<uint64_t>(top) ? stack + index : nullptr;
}

// Stack cell BP + d of the operand at [operand] below the first free cell
// [next], else nullptr.
inline Variant* LiveCell(Variant* stack, Variant* next, int32_t bp, const uint8_t* operand) {
  const uint64_t offset = CellOffset(bp, operand);
  const uint64_t live = static_cast<uint64_t>(reinterpret_cast<char*>(next) - reinterpret_cast<char*>(stack));
  return offset < live ? CellAt(stack, offset) : nullptr;
}

constexpr bool IsCompare(Opcode op) { return op >= Opcode::LT && op <= Opcode::EQ; }

// The result of an operand step's operation for the operands the fast paths
// know, as the plain instruction gives it: a compare's answer in [holds], any
// other result in [out].
template <Opcode kOp, class B>
inline bool StepResult(const Variant& a, const B& b, RawCell& out, bool& holds) {
  if constexpr (IsCompare(kOp)) {
    (void)out;
    return FastCompareHolds<kOp>(a, b, holds);
  } else {
    return FastOperation<kOp>(a, b, out);
  }
}

// TryCastTo into a plain cell: the cast of a number or a Boolean, never a String.
inline bool TryCastCell(const Variant& v, VariantKind kind, RawCell& out) noexcept {
  Variant cast;
  if (!TryCastTo(v, kind, cast)) return false;
  out = CellAccess::Read(cast);
  return true;
}

// Small direct-mapped caches keyed by the operand's place in the code, so a
// loop does not hash the same CALLE name or build the same PUSHS text again.
// External methods are never removed and the first registration of a name
// wins, so a name once found keeps its method.
constexpr size_t kCallCacheSize = 16;
struct CallCacheEntry {
  const uint8_t* At = nullptr;  // the name operand
  int32_t Length = 0;
  const QExternalMethod* Method = nullptr;
};
constexpr size_t kTextCacheSize = 16;
struct TextCacheEntry {
  const uint8_t* At = nullptr;  // the text operand
  int32_t Length = 0;
  Variant Text;
};
inline size_t CacheSlot(const uint8_t* at, size_t size) { return (reinterpret_cast<uintptr_t>(at) >> 1) % size; }

std::string At(int32_t ip) { return " at offset " + std::to_string(ip); }

}  // namespace

void Interpreter::EndWithCodeFault(QContext& c, const std::string& what) {
  c.EndWithFault(QStopReason::CodeFault, "bad code: " + what + At(c.ip_));
}

void Interpreter::Run(QContext& c) {
  if (c.IsFinished()) return;
  // The run holds its own share of the block, so a hook that attaches
  // another one cannot free the code under the loop.
  const std::shared_ptr<const QCodeBlock> keep = c.block_share_;
  detail::CurrentContextScope current(&c);
  c.fault_in_external_ = false;
  c.budget_left_ = c.budget_;
  try {
    detail::Installed(detail::g_hooks.Trace)(c);
    if (c.budget_ != 0)
      Execute<true, 0>(c);
    else if (c.stack_top_ == QContext::StackTop)
      Execute<false, QContext::StackTop>(c);
    else
      Execute<false, 0>(c);
  } catch (const VariantError& error) {
    c.last_stop_ = QStopReason::ValueError;
    detail::ReportAt(c, std::string("stack error: ") + error.what());
  } catch (...) {
    c.last_stop_ = QStopReason::Exception;
    throw;
  }
}

// The loop keeps IP, the stack top and the register file in locals. SAVE()
// writes IP and SP back before anything that can reach the host or throw;
// RESUME() reads the context again afterwards, so whatever a hook or routine
// did to it is seen by the next instruction. A hook that attaches another
// block ends the loop, and so does a stack fault of a hook or routine that
// pushed or popped through the context. [kCounted] selects the loop that
// counts instructions against the budget; it runs the plain opcodes, one
// instruction at a time.
// The other loop dispatches on the block's dispatch form, whose fused
// sequences end in the same state as their instructions one by one (the cells
// above the top included) or hand over to their first instruction.
template <bool kCounted, int32_t kFixedTop>
void Interpreter::Execute(QContext& c) {
  const QCodeBlock* const block = c.code_block_;
  const uint8_t* const code = block->Code().data();
  // The counting loop dispatches on the code's bytes, the other on its
  // dispatch form.
  using Dispatched = std::conditional_t<kCounted, uint8_t, DispatchId>;
  const Dispatched* ops;
  if constexpr (kCounted) ops = code;
  else ops = block->dispatch_.data();
  const int64_t size = block->CodeSize();
  const int32_t kTop = kFixedTop > 0 ? kFixedTop : c.stack_top_;
  Variant* const stack = kFixedTop == QContext::StackTop ? c.default_cells_ : c.stack_;
  Variant* const stack_end = stack + kTop + 1;
  int64_t ip = c.ip_;
  int32_t bp = c.bp_;
  Variant* next = stack + c.sp_ + 1;  // the first free cell; the top is next[-1]
  Variant* registers = c.registers_.data();
  size_t register_count = c.registers_.size();
  uint64_t left = c.budget_;
  CallCacheEntry call_cache[kCallCacheSize];
  TextCacheEntry text_cache[kTextCacheSize];

#define SP_VALUE() static_cast<int32_t>(next - stack - 1)
#define SAVE()                                                                       \
  (c.ip_ = static_cast<int32_t>(ip), c.sp_ = SP_VALUE(), c.bp_ = bp,                 \
   kCounted ? void(c.budget_left_ = left) : void())
#define RESUME()                                                                    \
  do {                                                                              \
    if (c.code_block_ != block || c.last_stop_ == QStopReason::StackFault) return;  \
    ip = c.ip_;                                                                     \
    next = stack + c.sp_ + 1;                                                       \
    bp = c.bp_;                                                                     \
    registers = c.registers_.data();                                                \
    register_count = c.registers_.size();                                           \
  } while (0)
#define REPORT(message)                                                             \
  do {                                                                              \
    SAVE();                                                                         \
    detail::ReportAt(c, (message));                                                 \
    RESUME();                                                                       \
  } while (0)
#define FAULT(what)                                                                 \
  do {                                                                              \
    SAVE();                                                                         \
    EndWithCodeFault(c, (what));                                                    \
    return;                                                                         \
  } while (0)
// At least [n] values on the stack.
#define HAS(n) (next - stack >= (n))
// Room for [n] more values.
#define ROOM(n) (next - stack <= kTop + 1 - (n))
// Sets [cell] to stack cell BP + d of the operand at IP + [at] when that cell
// is below the first free one, else goes to [otherwise]. A fused sequence
// reads and writes only such cells, so its own pushes cannot alias them.
#define LIVE_CELL_OR(cell, at, otherwise)                                           \
  const uint64_t cell##_offset = CellOffset(bp, code + ip + (at));                  \
  if (cell##_offset >= static_cast<uint64_t>(reinterpret_cast<char*>(next) - reinterpret_cast<char*>(stack))) \
    [[unlikely]] goto otherwise;                                                    \
  Variant* const cell = CellAt(stack, cell##_offset)
// Pops into the Variant [into]; an empty stack is a stack fault, which ends the run.
#define POP(into)                                                                   \
  do {                                                                              \
    if (next > stack) [[likely]] {                                                  \
      into = *--next;                                                               \
    } else {                                                                        \
      goto underflow;                                                               \
    }                                                                               \
  } while (0)
// Pushes the Variant [value]; a full stack is a stack fault, which ends the run.
#define PUSH(value)                                                                 \
  do {                                                                              \
    if (next < stack_end) [[likely]] {                                              \
      *next = (value);                                                              \
      ++next;                                                                       \
    } else {                                                                        \
      goto overflow;                                                                \
    }                                                                               \
  } while (0)
// The dispatch form gives an instruction whose operand would run past the end
// the step Truncated instead, so only the counting loop tests.
#define NEED_INT32()                                                                \
  do {                                                                              \
    if constexpr (kCounted) {                                                       \
      if (size - ip < 5) [[unlikely]] goto truncated;                               \
    }                                                                               \
  } while (0)
// Sets [text] and [length] to the zstring operand at IP + 1.
#define READ_ZSTRING(text, length)                                                   \
  const uint8_t* text = code + ip + 1;                                               \
  const void* text##_end = std::memchr(text, 0, static_cast<size_t>(size - ip - 1)); \
  if (text##_end == nullptr) FAULT("string operand runs past the end of the code");  \
  const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(text##_end) - text)
// A local of a handler that some path leaves unset (a stop, a stack fault,
// a fast path that fails) starts at zero under clang, which would otherwise
// carry its last value around the loop as one more value live at every
// dispatch. GCC needs no start value.
#if defined(__clang__)
#define CLANG_ZERO {}
#else
#define CLANG_ZERO
#endif
#define CHECK_BUDGET()                                                              \
  if constexpr (kCounted) {                                                         \
    if (left == 0) goto out_of_budget;                                              \
    --left;                                                                         \
  }

#if QUARN_COMPUTED_GOTO
  const void* labels[kDispatchIds];
  for (const void*& label : labels) label = &&op_NOP;
#define QUARN_SET_LABEL(name, byte, ...) labels[byte] = &&op_##name;
  QUARN_OPCODES(QUARN_SET_LABEL)
#undef QUARN_SET_LABEL
  if constexpr (!kCounted) {
#define QUARN_SET_FUSED_LABEL(name) labels[static_cast<uint8_t>(Fused::name)] = &&fused_##name;
    QUARN_FUSED(QUARN_SET_FUSED_LABEL)
#undef QUARN_SET_FUSED_LABEL
#define QUARN_SET_OPERAND_LABEL(op, a, b, sink) \
  labels[OperandStepId(OperandStep::QUARN_STEP_NAME(op, a, b, sink))] = &&QUARN_OPERAND_LABEL(op, a, b, sink);
    QUARN_OPERAND_STEPS(QUARN_SET_OPERAND_LABEL)
#undef QUARN_SET_OPERAND_LABEL
#define QUARN_SET_CAST_LABEL(op, a, sink) \
  labels[OperandStepId(OperandStep::QUARN_CAST_NAME(op, a, sink))] = &&QUARN_CAST_LABEL(op, a, sink);
    QUARN_CAST_STEPS(QUARN_SET_CAST_LABEL)
#undef QUARN_SET_CAST_LABEL
    labels[static_cast<uint8_t>(Fused::End)] = &&finished;
  }
#define CASE(name) op_##name:
#define FUSED(name) [[maybe_unused]] fused_##name:
#define OPERAND_STEP_LABEL(op, a, b, sink) [[maybe_unused]] QUARN_OPERAND_LABEL(op, a, b, sink):
#define CAST_STEP_LABEL(op, a, sink) [[maybe_unused]] QUARN_CAST_LABEL(op, a, sink):
// For an IP that may lie anywhere: after a jump, a return or a hook. Outside
// the code the run ends.
#define DISPATCH_CHECKED()                                                                    \
  do {                                                                                        \
    if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) [[unlikely]] goto finished; \
    CHECK_BUDGET()                                                                            \
    goto* labels[ops[ip]];                                                                    \
  } while (0)
// For an IP that an instruction moved past itself, or a step to its
// decoded target: it lies within the code or at its end. The dispatch form
// ends with a byte that finishes the run and gives every instruction whose
// operand would run past the end a step that faults, so no bound test is
// needed. The counting loop runs the raw code, which has neither.
#define DISPATCH()                                                                  \
  do {                                                                              \
    if constexpr (kCounted) {                                                       \
      DISPATCH_CHECKED();                                                           \
    } else {                                                                        \
      goto* labels[ops[ip]];                                                        \
    }                                                                               \
  } while (0)
// Leaves a scope that holds Variants first: an indirect goto may not.
#define NEXT() goto next_instruction
next_instruction:
  DISPATCH_CHECKED();
#else
#define CASE(name)                                                                  \
  case static_cast<uint8_t>(Opcode::name):                                          \
  [[maybe_unused]] op_##name:
#define FUSED(name)                                                                 \
  case static_cast<uint8_t>(Fused::name):                                           \
  [[maybe_unused]] fused_##name:
#define OPERAND_STEP_LABEL(op, a, b, sink)                                          \
  case OperandStepId(OperandStep::QUARN_STEP_NAME(op, a, b, sink)):               \
  [[maybe_unused]] QUARN_OPERAND_LABEL(op, a, b, sink):
#define CAST_STEP_LABEL(op, a, sink)                                                \
  case OperandStepId(OperandStep::QUARN_CAST_NAME(op, a, sink)):                  \
  [[maybe_unused]] QUARN_CAST_LABEL(op, a, sink):
#define DISPATCH() goto dispatch
#define DISPATCH_CHECKED() goto dispatch
#define NEXT() goto dispatch
dispatch:
  if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) goto finished;
  CHECK_BUDGET()
  // The counting loop runs raw code, whose bytes that are no opcode are NOPs
  // (the others name steps in the dispatch form).
  switch (static_cast<unsigned>(kCounted && FindOpcode(ops[ip]) == nullptr ? static_cast<uint8_t>(Opcode::NOP) : ops[ip])) {
    default:
#endif

  // Every byte that is not an instruction executes as NOP.
  CASE(NOP) {
    ++ip;
    DISPATCH();
  }

  CASE(HALT) {
    ip = size;
    DISPATCH();
  }

  // v -> ; the trap hook gets text(v)
  CASE(TRAP) {
    Variant v;
    POP(v);
    SAVE();
    std::string text = ToText(v);
    detail::Installed(detail::g_hooks.Trap)(c.context_id_, text);
    RESUME();
    ++ip;
    NEXT();
  }

  // -> s
  CASE(GETC) {
    SAVE();  // making a fresh copy of a changed text may fail
    detail::RefreshInputText(c.input_version_, c.input_text_);
    PUSH(c.input_text_);
    ++ip;
    DISPATCH();
  }

  // n -> ; hands control back n times, with n back on the stack
  CASE(SLEEP) {
    Variant n;
    POP(n);
    SAVE();
    bool sleeping = IsInteger(n) ? c.sleep_count_ < n.IntegerValue()
                                 : ValueCompare(Variant::Integer(c.sleep_count_), n) < 0;
    if (sleeping) {
      ++c.sleep_count_;
      PUSH(n);
      SAVE();
      c.last_stop_ = QStopReason::Sleep;
      return;
    }
    c.sleep_count_ = 0;
    ++ip;
    NEXT();
  }

  // name -> ; a negative answer of the wait hook puts name back and returns
  CASE(WAIT) {
    Variant v;
    POP(v);
    SAVE();
    std::string name = ToText(v);
    bool go_on = detail::Installed(detail::g_hooks.Wait)(c.context_id_, name);
    RESUME();
    if (!go_on) {
      PUSH(v);
      SAVE();
      c.last_stop_ = QStopReason::Wait;
      return;
    }
    ++ip;
    NEXT();
  }

  // name -> ; IP moves on before the name is converted
  CASE(SIGNAL) {
    Variant v;
    POP(v);
    ++ip;
    SAVE();
    std::string name = ToText(v);
    detail::Installed(detail::g_hooks.Signal)(c.context_id_, name);
    RESUME();
    NEXT();
  }

// a b -> a op b, through the general value semantics.
#define BINARY_SLOW(operation)                                                      \
  {                                                                                 \
    Variant b, a;                                                                   \
    POP(b);                                                                         \
    POP(a);                                                                         \
    SAVE();                                                                         \
    Variant r = operation(a, b);                                                    \
    PUSH(std::move(r));                                                             \
    ++ip;                                                                           \
    NEXT();                                                                         \
  }
// a b -> a op b in place when the fast path knows the answer, which is
// never a String and never comes from one: a is replaced as a plain cell.
#define BINARY(opcode, operation)                                                   \
  {                                                                                 \
    if (HAS(2)) [[likely]] {                                                        \
      RawCell r;                                                                    \
      if (FastOperation<Opcode::opcode>(next[-2], next[-1], r)) [[likely]] {        \
        CellAccess::Replace(next[-2], r);                                           \
        --next;                                                                     \
        ++ip;                                                                       \
        DISPATCH();                                                                 \
      }                                                                             \
    }                                                                               \
    BINARY_SLOW(operation)                                                          \
  }

  CASE(ADD) BINARY(ADD, ValueAdd)
  CASE(SUB) BINARY(SUB, ValueSub)
  CASE(MUL) BINARY(MUL, ValueMul)
  CASE(DIV) BINARY(DIV, ValueDiv)

  CASE(AND) BINARY(AND, ValueAnd)
  CASE(OR) BINARY(OR, ValueOr)

// a b -> Boolean(a op b) in place when the fast path knows the answer, for
// two numbers, never a String.
#define COMPARE(opcode)                                                             \
  {                                                                                 \
    if (HAS(2)) [[likely]] {                                                        \
      bool holds;                                                                   \
      if (FastCompareHolds<Opcode::opcode>(next[-2], next[-1], holds)) [[likely]] { \
        CellAccess::Replace(next[-2], CellAccess::Boolean(holds));                  \
        --next;                                                                     \
        ++ip;                                                                       \
        DISPATCH();                                                                 \
      }                                                                             \
    }                                                                               \
    Variant b, a;                                                                   \
    POP(b);                                                                         \
    POP(a);                                                                         \
    SAVE();                                                                         \
    bool r = Holds<Opcode::opcode>(ValueCompare(a, b), 0);                          \
    PUSH(Variant::Boolean(r));                                                      \
    ++ip;                                                                           \
    NEXT();                                                                         \
  }

  CASE(LT) COMPARE(LT)
  CASE(GT) COMPARE(GT)
  CASE(LTE) COMPARE(LTE)
  CASE(GTE) COMPARE(GTE)
  CASE(EQ) COMPARE(EQ)

  CASE(JMP) {
    NEED_INT32();
    int32_t target = ReadInt32(code + ip + 1);
    if (target < 0 || target > size) REPORT("jump outside of boundary");
    ip = target;
    DISPATCH_CHECKED();
  }

// c -> ; jumps when (Int(c) == 0) equals [on_zero]
#define CONDITIONAL_JUMP(on_zero)                                                   \
  {                                                                                 \
    NEED_INT32();                                                                   \
    int32_t target = ReadInt32(code + ip + 1);                                      \
    int32_t value CLANG_ZERO;                                                       \
    if (HAS(1) && IsInteger(next[-1])) {                                            \
      value = (--next)->IntegerValue();                                             \
      if (target < 0 || target > size) REPORT("jump outside of boundary");          \
    } else if (HAS(1) && next[-1].Kind() == VariantKind::Boolean) {                 \
      value = (--next)->BooleanValue();                                             \
      if (target < 0 || target > size) REPORT("jump outside of boundary");          \
    } else {                                                                        \
      Variant condition;                                                            \
      POP(condition);                                                               \
      if (target < 0 || target > size) REPORT("jump outside of boundary");          \
      SAVE();                                                                       \
      value = ToInt(condition);                                                     \
    }                                                                               \
    ip = ((value == 0) == (on_zero)) ? target : ip + 5;                             \
    DISPATCH_CHECKED();                                                             \
  }

  CASE(JNZ) CONDITIONAL_JUMP(false)
  CASE(JZ) CONDITIONAL_JUMP(true)

  // -> ret ; ret = own offset + 5
  CASE(CALL) {
    NEED_INT32();
    int32_t target = ReadInt32(code + ip + 1);
    if (target < 0 || target > size) REPORT("procedure call outside of boundary");
    PUSH(Variant::Integer(static_cast<int32_t>(ip + 5)));
    ip = target;
    DISPATCH_CHECKED();
  }

  // args -> result ; IP moves past the instruction before the call. An
  // operand found in the cache was checked when it was first read.
  CASE(CALLE) {
    const uint8_t* const operand = code + ip + 1;
    CallCacheEntry& slot = call_cache[CacheSlot(operand, kCallCacheSize)];
    if (slot.At != operand) [[unlikely]] {
      READ_ZSTRING(name, length);
      std::string_view text(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
      const auto* method = detail::FindExternal(text);
      if (method == nullptr) {
        SAVE();  // the report is about the CALLE
        c.EndWithFault(QStopReason::CodeFault, "unregistered external method \"" + std::string(text) + "\"");
        return;
      }
      slot.At = operand;
      slot.Length = length;
      slot.Method = method;
    }
    ip += slot.Length + 2;
    SAVE();
    const QExternalMethod* method = slot.Method;
    CallExternal(c, method->Owner, method->Code, method->Signature);
    RESUME();
    DISPATCH_CHECKED();
  }

  // ret -> ; IP := Int(ret), not bound-checked: outside the code ends the run
  CASE(RET) {
    if (HAS(1) && IsInteger(next[-1])) {
      ip = (--next)->IntegerValue();
      DISPATCH_CHECKED();
    }
    Variant v;
    POP(v);
    SAVE();
    ip = ToInt(v);
    NEXT();
  }

  CASE(PUSHI) {
    NEED_INT32();
    int32_t value = ReadInt32(code + ip + 1);
    ip += 5;
    PUSH(Variant::Integer(value));
    DISPATCH();
  }

  // the single-precision operand widened to a Double
  CASE(PUSHF) {
    NEED_INT32();
    float value = ReadFloat32(code + ip + 1);
    ip += 5;
    PUSH(Variant::Double(static_cast<double>(value)));
    DISPATCH();
  }

  CASE(PUSHS) {
    const uint8_t* const operand = code + ip + 1;
    TextCacheEntry& slot = text_cache[CacheSlot(operand, kTextCacheSize)];
    if (slot.At != operand) [[unlikely]] {
      READ_ZSTRING(text, length);
      SAVE();
      slot.Text = Variant::String(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
      slot.At = operand;
      slot.Length = length;
    }
    ip += slot.Length + 2;
    PUSH(slot.Text);
    DISPATCH();
  }

// Sets [cell] to the stack cell BP + d of the operand, or ends with a fault.
#define FRAME_CELL(cell)                                                            \
  NEED_INT32();                                                                     \
  const int64_t cell##_index = int64_t(bp) + ReadInt32(code + ip + 1);              \
  if (cell##_index < 0 || cell##_index > kTop)                                      \
    FAULT("stack cell " + std::to_string(cell##_index) + " out of range");          \
  Variant& cell = stack[cell##_index]

  // -> Stack[BP+d]
  CASE(PUSHDISP) {
    FRAME_CELL(cell);
    ip += 5;
    PUSH(cell);
    DISPATCH();
  }

  // v -> ; Stack[BP+d] := v
  CASE(POPDISP) {
    FRAME_CELL(cell);
    ip += 5;
    if (next <= stack) [[unlikely]] goto underflow;
    cell = *--next;
    DISPATCH();
  }

// Sets [index] to the register of the operand, or ends with a fault.
#define REGISTER(index)                                                             \
  NEED_INT32();                                                                     \
  const int32_t index = ReadInt32(code + ip + 1);                                   \
  if (static_cast<uint32_t>(index) >= register_count)                               \
  FAULT("register " + std::to_string(index) + " out of range")

  // -> Registers[r]
  CASE(PUSHR) {
    REGISTER(r);
    ip += 5;
    PUSH(registers[r]);
    DISPATCH();
  }

  // v -> ; Registers[r] := v
  CASE(POPR) {
    REGISTER(r);
    ip += 5;
    if (next <= stack) [[unlikely]] goto underflow;
    registers[r] = *--next;
    DISPATCH();
  }

  // obj key -> result ; the get hook answers
  CASE(GET) {
    Variant key, object;
    POP(key);
    POP(object);
    SAVE();
    std::string text = ToText(key);
    Variant result;
    detail::Installed(detail::g_hooks.Get)(object, text, result);
    RESUME();
    PUSH(std::move(result));
    ++ip;
    NEXT();
  }

// v -> v cast to [kind]; the cell is cast in place when the fast path knows
// the answer, which is never a String and never comes from one.
#define CAST(kind)                                                                  \
  {                                                                                 \
    if (HAS(1)) {                                                                   \
      bool cast_done;                                                               \
      { /* no cell with a destructor may be live at the dispatch */                 \
        Variant cast;                                                               \
        cast_done = TryCastTo(next[-1], kind, cast);                                \
        if (cast_done) CellAccess::Overwrite(next[-1], cast);                       \
      }                                                                             \
      if (cast_done) [[likely]] {                                                   \
        ++ip;                                                                       \
        DISPATCH();                                                                 \
      }                                                                             \
    }                                                                               \
    Variant v;                                                                      \
    POP(v);                                                                         \
    SAVE();                                                                         \
    Variant r = ValueCastTo(v, kind);                                               \
    PUSH(std::move(r));                                                             \
    ++ip;                                                                           \
    NEXT();                                                                         \
  }

  CASE(ITOF) CAST(VariantKind::Single)
  CASE(FTOI) CAST(VariantKind::Integer)

  // v -> decimal text of Int(v); true gives "-1"
  CASE(ITOS)
  CASE(BTOS) {
    Variant v;
    POP(v);
    SAVE();
    Variant r = ValueIntText(v);
    PUSH(std::move(r));
    ++ip;
    NEXT();
  }

  CASE(FTOS) {
    Variant v;
    POP(v);
    SAVE();
    Variant r = ValueToText(v);
    PUSH(std::move(r));
    ++ip;
    NEXT();
  }

  CASE(PUSHBP) {
    PUSH(Variant::Integer(bp));
    ++ip;
    DISPATCH();
  }

  // v -> ; BP := Int(v), which must address a cell or the empty stack
  CASE(POPBP) {
    int32_t value;
    if (HAS(1) && IsInteger(next[-1])) {
      value = (--next)->IntegerValue();
    } else {
      Variant v;
      POP(v);
      SAVE();
      value = ToInt(v);
    }
    if (value < -1 || value > kTop) FAULT("base pointer " + std::to_string(value) + " out of range");
    bp = value;
    ++ip;
    DISPATCH();
  }

  // SP := BP
  CASE(MBPSP) {
    if (bp < -1 || bp > kTop) FAULT("stack pointer " + std::to_string(bp) + " out of range");
    next = stack + bp + 1;
    ++ip;
    DISPATCH();
  }

  // BP := SP
  CASE(MSPBP) {
    bp = SP_VALUE();
    ++ip;
    DISPATCH();
  }

// SP := SP op n, kept within the stack.
#define MOVE_SP(op)                                                                 \
  {                                                                                 \
    NEED_INT32();                                                                   \
    const int64_t moved = int64_t(SP_VALUE()) op ReadInt32(code + ip + 1);          \
    if (moved < -1 || moved > kTop) FAULT("stack pointer " + std::to_string(moved) + " out of range"); \
    next = stack + moved + 1;                                                       \
    ip += 5;                                                                        \
    DISPATCH();                                                                     \
  }

  CASE(ADDSP) MOVE_SP(+)
  CASE(SUBSP) MOVE_SP(-)

  // Stack[SP-n] := a copy of the top cell; nothing is popped
  CASE(MTSD) {
    NEED_INT32();
    const int64_t cell = int64_t(SP_VALUE()) - ReadInt32(code + ip + 1);
    if (!HAS(1)) FAULT("stack cell -1 out of range");
    if (cell < 0 || cell > kTop) FAULT("stack cell " + std::to_string(cell) + " out of range");
    stack[cell] = next[-1];            
    ip += 5;
    DISPATCH();
  }

// D I op P then D D|I cmp J, all on one Integer cell: a loop's step and test.
// The step needs the cell and room for two values; a compare it cannot do at
// once continues from the compare-and-branch with the step done. The bound is
// read only after the step, as it may be the stepped cell itself.
#define FUSED_STEP(kind, plain, compare, second_is_cell, jump_on_true)              \
  {                                                                                 \
    if (!ROOM(2)) [[unlikely]] goto plain;                                  \
    LIVE_CELL_OR(cell, 1, plain);                                           \
    if (!IsInteger(*cell)) [[unlikely]] goto plain;                         \
    const int32_t k = ReadInt32(code + ip + 6);                                     \
    int32_t stepped;                                                                \
    if (!IntegerOperation<kind>(cell->IntegerValue(), k, stepped)) [[unlikely]] goto plain; \
    CellAccess::Replace(*cell, CellAccess::Integer(stepped));                       \
    bool holds;                                                                     \
    if constexpr (second_is_cell) {                                                 \
      const uint64_t bound_offset = CellOffset(bp, code + ip + 22);                 \
      if (bound_offset >= static_cast<uint64_t>(reinterpret_cast<char*>(next) - reinterpret_cast<char*>(stack)) || \
          !IsInteger(*CellAt(stack, bound_offset))) [[unlikely]] {                  \
        CellAccess::Write(next[1], CellAccess::Integer(k));                         \
        CellAccess::Write(next[0], CellAccess::Integer(stepped));                   \
        ip += 16;                                                                   \
        DISPATCH();                                                                 \
      }                                                                             \
      const Variant* const bound = CellAt(stack, bound_offset);                     \
      holds = Holds<compare>(stepped, bound->IntegerValue());                       \
      CellAccess::Overwrite(next[1], *bound);                                       \
    } else {                                                                        \
      const int32_t m = ReadInt32(code + ip + 22);                                  \
      holds = Holds<compare>(stepped, m);                                           \
      CellAccess::Write(next[1], CellAccess::Integer(m));                           \
    }                                                                               \
    next[0] = Variant::Boolean(holds);                                              \
    ip = holds == (jump_on_true) ? ReadInt32(code + ip + 28) : ip + 32;             \
    DISPATCH();                                                                     \
  }

#define FUSED_STEPS(op, kind, plain)                                                                          \
  FUSED(Step##op##LtDDJz) FUSED_STEP(kind, plain, Opcode::LT, true, false)                            \
  FUSED(Step##op##LtDDJnz) FUSED_STEP(kind, plain, Opcode::LT, true, true)                            \
  FUSED(Step##op##GtDDJz) FUSED_STEP(kind, plain, Opcode::GT, true, false)                            \
  FUSED(Step##op##GtDDJnz) FUSED_STEP(kind, plain, Opcode::GT, true, true)                            \
  FUSED(Step##op##LteDDJz) FUSED_STEP(kind, plain, Opcode::LTE, true, false)                          \
  FUSED(Step##op##LteDDJnz) FUSED_STEP(kind, plain, Opcode::LTE, true, true)                          \
  FUSED(Step##op##GteDDJz) FUSED_STEP(kind, plain, Opcode::GTE, true, false)                          \
  FUSED(Step##op##GteDDJnz) FUSED_STEP(kind, plain, Opcode::GTE, true, true)                          \
  FUSED(Step##op##EqDDJz) FUSED_STEP(kind, plain, Opcode::EQ, true, false)                            \
  FUSED(Step##op##EqDDJnz) FUSED_STEP(kind, plain, Opcode::EQ, true, true)                            \
  FUSED(Step##op##LtDIJz) FUSED_STEP(kind, plain, Opcode::LT, false, false)                           \
  FUSED(Step##op##LtDIJnz) FUSED_STEP(kind, plain, Opcode::LT, false, true)                           \
  FUSED(Step##op##GtDIJz) FUSED_STEP(kind, plain, Opcode::GT, false, false)                           \
  FUSED(Step##op##GtDIJnz) FUSED_STEP(kind, plain, Opcode::GT, false, true)                           \
  FUSED(Step##op##LteDIJz) FUSED_STEP(kind, plain, Opcode::LTE, false, false)                         \
  FUSED(Step##op##LteDIJnz) FUSED_STEP(kind, plain, Opcode::LTE, false, true)                         \
  FUSED(Step##op##GteDIJz) FUSED_STEP(kind, plain, Opcode::GTE, false, false)                         \
  FUSED(Step##op##GteDIJnz) FUSED_STEP(kind, plain, Opcode::GTE, false, true)                         \
  FUSED(Step##op##EqDIJz) FUSED_STEP(kind, plain, Opcode::EQ, false, false)                           \
  FUSED(Step##op##EqDIJnz) FUSED_STEP(kind, plain, Opcode::EQ, false, true)

  FUSED_STEPS(Add, Opcode::ADD, QUARN_OPERAND_LABEL(ADD, Cell, Integer, Cell))
  FUSED_STEPS(Sub, Opcode::SUB, QUARN_OPERAND_LABEL(SUB, Cell, Integer, Cell))

// D D|I op P, then a loop step whose branch goes back to it: RunLoop runs
// the loop until it leaves.
#define FUSED_LOOP(kind, second_is_cell, body)                                      \
  {                                                                                 \
    const unsigned form = ops[ip + 16] - static_cast<unsigned>(Fused::StepAddLtDDJz); \
    if (form >= 40 || !ROOM(2)) [[unlikely]] goto body;                     \
    LoopOperands loop;                                                              \
    LIVE_CELL_OR(a, 1, body);                                               \
    LIVE_CELL_OR(to, 12, body);                                             \
    LIVE_CELL_OR(counter, 17, body);                                        \
    if constexpr (second_is_cell) {                                                 \
      LIVE_CELL_OR(b, 6, body);                                             \
      loop.B = b;                                                                   \
    }                                                                               \
    if (form % 20 < 10) {                                                           \
      LIVE_CELL_OR(bound, 38, body);                                        \
      loop.Bound = bound;                                                           \
    }                                                                               \
    loop.A = a;                                                                     \
    loop.To = to;                                                                   \
    loop.Counter = counter;                                                         \
    loop.BodyConstant = ReadInt32(code + ip + 6);                                   \
    loop.BoundConstant = ReadInt32(code + ip + 38);                                 \
    loop.Step = form >= 20 ? -int64_t(ReadInt32(code + ip + 22)) : int64_t(ReadInt32(code + ip + 22)); \
    loop.JumpOnTrue = form % 2 == 1;                                                \
    int advance = 0;                                                                \
    switch (static_cast<Opcode>(static_cast<uint8_t>(Opcode::LT) + form % 10 / 2)) { /* LT GT LTE GTE EQ */ \
      case Opcode::LT: advance = RunLoop<kind, second_is_cell, Opcode::LT>(loop, next); break; \
      case Opcode::GT: advance = RunLoop<kind, second_is_cell, Opcode::GT>(loop, next); break; \
      case Opcode::LTE: advance = RunLoop<kind, second_is_cell, Opcode::LTE>(loop, next); break; \
      case Opcode::GTE: advance = RunLoop<kind, second_is_cell, Opcode::GTE>(loop, next); break; \
      case Opcode::EQ: advance = RunLoop<kind, second_is_cell, Opcode::EQ>(loop, next); break; \
      default: break;                                                               \
    }                                                                               \
    if (advance == 0) goto op_PUSHDISP;                                             \
    ip += advance;                                                                  \
    DISPATCH();                                                                     \
  }

  FUSED(LoopAddDDP) FUSED_LOOP(Opcode::ADD, true, QUARN_OPERAND_LABEL(ADD, Cell, Cell, Cell))
  FUSED(LoopSubDDP) FUSED_LOOP(Opcode::SUB, true, QUARN_OPERAND_LABEL(SUB, Cell, Cell, Cell))
  FUSED(LoopMulDDP) FUSED_LOOP(Opcode::MUL, true, QUARN_OPERAND_LABEL(MUL, Cell, Cell, Cell))
  FUSED(LoopAddDIP) FUSED_LOOP(Opcode::ADD, false, QUARN_OPERAND_LABEL(ADD, Cell, Integer, Cell))
  FUSED(LoopSubDIP) FUSED_LOOP(Opcode::SUB, false, QUARN_OPERAND_LABEL(SUB, Cell, Integer, Cell))
  FUSED(LoopMulDIP) FUSED_LOOP(Opcode::MUL, false, QUARN_OPERAND_LABEL(MUL, Cell, Integer, Cell))

// Runs the first instruction of the step plainly.
#define STEP_PLAIN(op_name)                                                         \
  do {                                                                              \
    if constexpr (kFirst == Place::Cell) goto op_PUSHDISP;                          \
    else if constexpr (kFirst == Place::Integer) goto op_PUSHI;                     \
    else if constexpr (kFirst == Place::Real) goto op_PUSHF;                        \
    else goto op_##op_name;                                                         \
  } while (0)
#define OPERAND_STEP(op_name, a_place, b_place, sink_kind)                          \
  {                                                                                 \
    constexpr Opcode kOp = Opcode::op_name;                                         \
    constexpr Place kA = Place::a_place, kB = Place::b_place;                       \
    constexpr Sink kSink = Sink::sink_kind;                                         \
    constexpr int kTaken = (kA == Place::Top) + (kB == Place::Top);                 \
    constexpr int kOpAt = 5 * (2 - kTaken); /* the operation's offset */            \
    constexpr int kLength = kOpAt + (kSink == Sink::Push ? 1 : 6);                  \
    constexpr Place kFirst = kA == Place::Cell ? kA : kB;                           \
    if ((kTaken > 0 && !HAS(kTaken)) || !ROOM(2 - kTaken)) [[unlikely]] STEP_PLAIN(op_name);    \
    Variant* const base = next - kTaken;                                            \
    const Variant* a = base;                                                        \
    if constexpr (kA == Place::Cell) {                                              \
      a = LiveCell(stack, next, bp, code + ip + 1);                                 \
      if (a == nullptr) [[unlikely]] STEP_PLAIN(op_name);                                       \
    }                                                                               \
    const Variant* b = base + 1;                                                    \
    if constexpr (kB == Place::Cell) {                                              \
      b = LiveCell(stack, next, bp, code + ip + kOpAt - 4);                         \
      if (b == nullptr) [[unlikely]] STEP_PLAIN(op_name);                                       \
    }                                                                               \
    Variant* to = nullptr;                                                          \
    if constexpr (kSink == Sink::Cell) {                                            \
      to = AnyCell(stack, kTop, bp, code + ip + kOpAt + 2);                         \
      if (to == nullptr) [[unlikely]] STEP_PLAIN(op_name);                                      \
    }                                                                               \
    /* A compare's answer, or the number the operation gives. */                    \
    bool holds = false;                                                             \
    RawCell r CLANG_ZERO;                                                           \
    if constexpr (kB == Place::Integer) {                                           \
      const int32_t k = ReadInt32(code + ip + kOpAt - 4);                           \
      if (!StepResult<kOp>(*a, k, r, holds)) [[unlikely]] STEP_PLAIN(op_name);                  \
      CellAccess::Write(base[1], CellAccess::Integer(k));                           \
    } else if constexpr (kB == Place::Real) {                                       \
      const double k = ReadFloat32(code + ip + kOpAt - 4);                          \
      if (!StepResult<kOp>(*a, k, r, holds)) [[unlikely]] STEP_PLAIN(op_name);                  \
      CellAccess::Write(base[1], CellAccess::Double(k));                            \
    } else if (StepResult<kOp>(*a, *b, r, holds)) [[likely]] {                      \
      if constexpr (kB == Place::Cell) CellAccess::Overwrite(base[1], *b);          \
    } else if constexpr (IsCompare(kOp)) {                                          \
      /* Two Strings order by their text, which cannot fail. */                     \
      if (!a->IsString() || !b->IsString()) STEP_PLAIN(op_name);                                \
      holds = TextHolds<kOp>(*a, *b);                                               \
      if constexpr (kB == Place::Cell) base[1] = *b;                                \
      if constexpr (kA == Place::Top) base[0] = Variant(); /* a's String */         \
    } else {                                                                        \
      STEP_PLAIN(op_name);                                                                      \
    }                                                                               \
    if constexpr (IsCompare(kOp)) r = CellAccess::Read(Variant::Boolean(holds));    \
    /* An operand on the top holds no String now; a cell above it may. */           \
    if constexpr (kA == Place::Top) CellAccess::Replace(base[0], r);                \
    else CellAccess::Write(base[0], r);                                             \
    if constexpr (kSink == Sink::Push) {                                            \
      next = base + 1;                                                              \
      ip += kLength;                                                                \
    } else if constexpr (kSink == Sink::Cell) {                                     \
      CellAccess::Write(*to, r);                                                    \
      next = base;                                                                  \
      ip += kLength;                                                                \
    } else if constexpr (kSink == Sink::Call) {                                     \
      CellAccess::Write(base[1], CellAccess::Integer(static_cast<int32_t>(ip + kLength))); \
      next = base + 2;                                                              \
      ip = ReadInt32(code + ip + kOpAt + 2);                                        \
    } else {                                                                        \
      /* AND and OR give an Integer or a Boolean, whose payload word is */          \
      /* zero exactly for 0 and false. */                                           \
      if constexpr (!IsCompare(kOp)) holds = r.Bits != 0;                           \
      next = base;                                                                  \
      ip = holds == (kSink == Sink::Jnz) ? ReadInt32(code + ip + kOpAt + 2) : ip + kLength; \
    }                                                                               \
    DISPATCH();                                                                     \
  }
#define OPERAND_STEP_CASE(op, a, b, sink) OPERAND_STEP_LABEL(op, a, b, sink) OPERAND_STEP(op, a, b, sink)
  QUARN_OPERAND_STEPS(OPERAND_STEP_CASE)

// A cast of a pushed frame cell or of the top, left or stored. Its result
// is never a String and never comes from one, so the cells are written as
// plain cells; a cast the fast path does not know runs from the first
// instruction.
#define CAST_STEP(op_name, from_place, sink_kind)                                   \
  {                                                                                 \
    constexpr bool kFromCell = Place::from_place == Place::Cell;                    \
    constexpr bool kIntoCell = Sink::sink_kind == Sink::Cell;                       \
    constexpr int kCastAt = kFromCell ? 5 : 0;                                      \
    constexpr int kLength = kCastAt + (kIntoCell ? 6 : 1);                          \
    constexpr VariantKind kKind = Opcode::op_name == Opcode::ITOF ? VariantKind::Single : VariantKind::Integer; \
    Variant* base = next - 1;                                                       \
    const Variant* from = base;                                                     \
    if constexpr (kFromCell) {                                                      \
      base = next;                                                                  \
      from = LiveCell(stack, next, bp, code + ip + 1);                              \
      if (from == nullptr || !ROOM(1)) [[unlikely]] goto op_PUSHDISP;               \
    } else if (!HAS(1)) [[unlikely]] {                                              \
      goto op_##op_name;                                                            \
    }                                                                               \
    Variant* to = nullptr;                                                          \
    RawCell r CLANG_ZERO;                                                           \
    if constexpr (kIntoCell) to = AnyCell(stack, kTop, bp, code + ip + kCastAt + 2); \
    if ((kIntoCell && to == nullptr) || !TryCastCell(*from, kKind, r)) [[unlikely]] { \
      if constexpr (kFromCell) goto op_PUSHDISP;                                    \
      else goto op_##op_name;                                                       \
    }                                                                               \
    /* The cast operand on the top was no String; the cell above it may be. */      \
    if constexpr (kFromCell) CellAccess::Write(base[0], r);                         \
    else CellAccess::Replace(base[0], r);                                           \
    if constexpr (kIntoCell) {                                                      \
      CellAccess::Write(*to, r);                                                    \
      next = base;                                                                  \
    } else {                                                                        \
      next = base + 1;                                                              \
    }                                                                               \
    ip += kLength;                                                                  \
    DISPATCH();                                                                     \
  }
#define CAST_STEP_CASE(op, a, sink) CAST_STEP_LABEL(op, a, sink) CAST_STEP(op, a, sink)
  QUARN_CAST_STEPS(CAST_STEP_CASE)

  // JMP and CALL to a target inside the code or at its end.
  FUSED(Jump) {
    ip = ReadInt32(code + ip + 1);
    DISPATCH();
  }
  FUSED(Call) {
    PUSH(Variant::Integer(static_cast<int32_t>(ip + 5)));
    ip = ReadInt32(code + ip + 1);
    DISPATCH();
  }

  // An instruction whose 4-byte operand runs past the end of the code.
  FUSED(Truncated) {
  [[maybe_unused]] truncated:
    FAULT("operand runs past the end of the code");
  }

  // D CALL: the last argument pushed, then the call, whose step pushes the
  // return offset (the cell may lie above the top, so it is read first).
  FUSED(PushCall) {
    const Variant* from = AnyCell(stack, kTop, bp, code + ip + 1);
    if (from && ROOM(1)) [[likely]] {
      next[0] = *from;
      ++next;
      ip += 5;
      goto fused_Call;
    }
    goto op_PUSHDISP;
  }

  // D P: a copy through the cell above the top, any kind.
  FUSED(MoveDP) {
    const Variant* from = AnyCell(stack, kTop, bp, code + ip + 1);
    Variant* to = AnyCell(stack, kTop, bp, code + ip + 6);
    if (from && to && ROOM(1)) [[likely]] {
      next[0] = *from;            
      *to = next[0];            
      ip += 10;
      DISPATCH();
    }
    goto op_PUSHDISP;
  }

  // PUSHBP MSPBP ADDSP n
  FUSED(Enter) {
    const int64_t base = next - stack;
    const int64_t moved = base + ReadInt32(code + ip + 3);
    if (ROOM(1) && moved >= -1 && moved <= kTop) [[likely]] {
      next[0] = Variant::Integer(bp);            
      bp = static_cast<int32_t>(base);
      next = stack + moved + 1;
      ip += 7;
      DISPATCH();
    }
    goto op_PUSHBP;
  }

  // PUSHBP MSPBP of a procedure without locals.
  FUSED(EnterNoLocals) {
    if (ROOM(1)) [[likely]] {
      const int64_t base = next - stack;
      next[0] = Variant::Integer(bp);
      bp = static_cast<int32_t>(base);
      ++next;
      ip += 2;
      DISPATCH();
    }
    goto op_PUSHBP;
  }

  // MBPSP POPBP RET with the saved BP and the return offset as Integers.
  FUSED(Leave) {
    const int32_t base = bp;
    if (base >= 1 && base <= kTop && IsInteger(stack[base]) && IsInteger(stack[base - 1])) [[likely]] {
      const int32_t saved = stack[base].IntegerValue();
      if (saved >= -1 && saved <= kTop) [[likely]] {
        bp = saved;
        ip = stack[base - 1].IntegerValue();
        next = stack + base - 1;
        DISPATCH_CHECKED();
      }
    }
    goto op_MBPSP;
  }

  // MBPSP POPBP MTSD n SUBSP n RET with the saved BP and the return offset
  // as Integers: the offset lands in cell BP - 1 - n, which becomes the
  // first free cell, as the plain instructions leave it.
  FUSED(LeaveDrop) {
    const int32_t base = bp;
    const int64_t landing = int64_t(base) - 1 - ReadInt32(code + ip + 3);
    if (base >= 1 && base <= kTop && landing >= 0 && IsInteger(stack[base]) && IsInteger(stack[base - 1])) [[likely]] {
      const int32_t saved = stack[base].IntegerValue();
      if (saved >= -1 && saved <= kTop) [[likely]] {
        const int32_t back = stack[base - 1].IntegerValue();
        CellAccess::Write(stack[landing], CellAccess::Integer(back));
        bp = saved;
        ip = back;
        next = stack + landing;
        DISPATCH_CHECKED();
      }
    }
    goto op_MBPSP;
  }

#if !QUARN_COMPUTED_GOTO
  }
#endif

finished:
  SAVE();
  c.last_stop_ = QStopReason::Finished;
  return;

// A push on the full stack or a pop on the empty one ends the run.
overflow:
  SAVE();
  c.EndWithStackFault("data stack overflow");
  return;
underflow:
  SAVE();
  c.EndWithStackFault("data stack underflow");
  return;

// Reached only by the loop that counts instructions.
[[maybe_unused]] out_of_budget:
  SAVE();
  c.last_stop_ = QStopReason::Budget;
  return;

#undef SP_VALUE
#undef SAVE
#undef RESUME
#undef REPORT
#undef FAULT
#undef HAS
#undef ROOM
#undef LIVE_CELL_OR
#undef DISPATCH_IN_CODE
#undef POP
#undef PUSH
#undef NEED_INT32
#undef READ_ZSTRING
#undef CHECK_BUDGET
#undef CLANG_ZERO
#undef CASE
#undef FUSED
#undef DISPATCH
#undef NEXT
#undef BINARY_SLOW
#undef BINARY
#undef COMPARE
#undef CONDITIONAL_JUMP
#undef FRAME_CELL
#undef REGISTER
#undef CAST
#undef MOVE_SP
#undef FUSED_STEP
#undef FUSED_STEPS
#undef FUSED_LOOP
#undef OPERAND_STEP
#undef OPERAND_STEP_CASE
#undef OPERAND_STEP_LABEL
#undef STEP_PLAIN
}

void Run(QContext& context) { Interpreter::Run(context); }

}  // namespace quarn
