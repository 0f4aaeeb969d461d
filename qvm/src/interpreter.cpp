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
#include "hook_slots.h"
#include "positions.h"
#include "quarn/opcodes.h"
#include "translated_code.h"
#include "value_ops.h"
#include "vm_state.h"

#if defined(__GNUC__) || defined(__clang__)
#define QUARN_COMPUTED_GOTO 1
#else
#define QUARN_COMPUTED_GOTO 0
#endif

namespace quarn {

namespace {

inline bool IsInteger(const Variant& v) { return v.Kind() == VariantKind::Integer; }

// The fast path of the value operation of [kOp], ADD to EQ (value_ops.h), as
// the words of a cell: the fast paths give no String.
template <Opcode kOp>
inline bool TryStep(const Variant& a, const Variant& b, RawCell& out) noexcept {
  if constexpr (kInstructionForms[static_cast<uint8_t>(kOp)].Role == InstructionRole::Compare) {
    bool holds;
    if (!TryCompareHolds<kOp>(a, b, holds)) return false;
    out = CellAccess::Read(Variant::Boolean(holds));
  } else {
    Variant result;
    if (!TryBinary<kOp>(a, b, result)) return false;
    out = CellAccess::Read(result);
  }
  return true;
}

thread_local bool t_plain_only = false;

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

void Interpreter::SetPlainOnly(bool plain) noexcept { t_plain_only = plain; }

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
    if (t_plain_only)
      c.budget_ == 0 ? Execute<false, false>(c) : Execute<true, false>(c);
    else
      c.budget_ == 0 ? Execute<false, true>(c) : Execute<true, true>(c);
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
// counts instructions against the budget. [kTranslated] dispatches on the
// block's translated form, whose steps end in the same state as their
// instructions one by one (the cells above the top included) or hand over to
// their first instruction; without it every instruction runs plain.
template <bool kCounted, bool kTranslated>
void Interpreter::Execute(QContext& c) {
  const QCodeBlock* const block = c.code_block_;
  const uint8_t* const code = block->Code().data();
  const TranslatedCode& translated = *block->translated_;
  // A translated entry names a step and its kind, a plain one the opcode.
  using Entry = std::conditional_t<kTranslated, uint32_t, uint8_t>;
  const Entry* const ops = reinterpret_cast<const Entry*>(kTranslated ? static_cast<const void*>(translated.Entries()) : code);
  const int64_t size = block->CodeSize();
  Variant* const stack = c.stack_.get();
  // One past the highest cell; the stack's top index is derived from it, so
  // that the loop keeps one value for the size.
  Variant* const stack_end = stack + c.stack_top_ + 1;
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
#define ROOM(n) (stack_end - next >= (n))
// The index of the highest stack cell.
#define TOP() static_cast<int32_t>(stack_end - stack - 1)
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
#define NEED_INT32()                                                                \
  do {                                                                              \
    if (size - ip < 5) [[unlikely]] FAULT("operand runs past the end of the code"); \
  } while (0)
// Sets [text] and [length] to the zstring operand at IP + 1.
#define READ_ZSTRING(text, length)                                                   \
  const uint8_t* text = code + ip + 1;                                               \
  const void* text##_end = std::memchr(text, 0, static_cast<size_t>(size - ip - 1)); \
  if (text##_end == nullptr) FAULT("string operand runs past the end of the code");  \
  const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(text##_end) - text)
#define CHECK_BUDGET()                                                              \
  if constexpr (kCounted) {                                                         \
    if (left == 0) goto out_of_budget;                                              \
    --left;                                                                         \
  }

#if QUARN_COMPUTED_GOTO
  const void* labels[256];
  for (const void*& label : labels) label = &&op_NOP;
#define QUARN_SET_LABEL(name, byte, ...) labels[byte] = &&op_##name;
  QUARN_OPCODES(QUARN_SET_LABEL)
#undef QUARN_SET_LABEL
  if constexpr (kTranslated) {
#define QUARN_SET_SHAPE_LABEL(name, shape) \
  labels[BinaryStepKind(static_cast<uint8_t>(Opcode::name), Shape::shape)] = &&step_##name##_##shape;
#define QUARN_SET_STEP_LABEL(name) QUARN_STEP_SHAPES(QUARN_SET_SHAPE_LABEL, name)
    QUARN_BINARY_STEPS(QUARN_SET_STEP_LABEL)
#define QUARN_SET_BRANCH_LABEL(name, shape) \
  labels[BinaryStepKind(static_cast<uint8_t>(Opcode::name), Shape::shape, true)] = &&branch_##name##_##shape;
#define QUARN_SET_BRANCH_STEP_LABEL(name) QUARN_STEP_SHAPES(QUARN_SET_BRANCH_LABEL, name)
    QUARN_COMPARE_STEPS(QUARN_SET_BRANCH_STEP_LABEL)
#undef QUARN_SET_SHAPE_LABEL
#undef QUARN_SET_BRANCH_LABEL
#undef QUARN_SET_BRANCH_STEP_LABEL
#undef QUARN_SET_STEP_LABEL
    labels[static_cast<uint8_t>(StepKind::Move)] = &&step_Move;
    labels[static_cast<uint8_t>(StepKind::Enter)] = &&step_Enter;
    labels[static_cast<uint8_t>(StepKind::Leave)] = &&step_Leave;
    labels[static_cast<uint8_t>(StepKind::CallEnter)] = &&step_CallEnter;
    labels[static_cast<uint8_t>(StepKind::End)] = &&finished;
  }
#define CASE(name) op_##name:
#define STEP(name) [[maybe_unused]] step_##name:
// The first instruction of the step at IP, plain.
#define PLAIN_FIRST() goto* labels[code[ip]]
#define DISPATCH()                                                                            \
  do {                                                                                        \
    if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) [[unlikely]] goto finished; \
    CHECK_BUDGET()                                                                            \
    goto* labels[static_cast<uint8_t>(ops[ip])];                                                                    \
  } while (0)
// For an IP known to lie within the code or at its end: the translated form
// ends with a byte that finishes the run, so no bound test is needed. The
// plain loop runs the raw code, which has no such byte.
#define DISPATCH_IN_CODE()                                                          \
  do {                                                                              \
    if constexpr (kCounted || !kTranslated) {                                       \
      DISPATCH();                                                                   \
    } else {                                                                        \
      goto* labels[static_cast<uint8_t>(ops[ip])];                                                        \
    }                                                                               \
  } while (0)
// Leaves a scope that holds Variants first: an indirect goto may not.
#define NEXT() goto next_instruction
next_instruction:
  DISPATCH();
#else
#define CASE(name)                                                                  \
  case static_cast<uint8_t>(Opcode::name):                                          \
  [[maybe_unused]] op_##name:
#define STEP(name)                                                                  \
  case static_cast<uint8_t>(StepKind::name):                                        \
  [[maybe_unused]] step_##name:
#define PLAIN_FIRST()                                                               \
  do {                                                                              \
    op = code[ip];                                                                  \
    goto dispatch_op;                                                               \
  } while (0)
#define DISPATCH() goto dispatch
#define DISPATCH_IN_CODE() goto dispatch
#define NEXT() goto dispatch
  uint8_t op;
dispatch:
  if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) goto finished;
  CHECK_BUDGET()
  // Raw code's bytes below the opcodes are NOPs.
  op = static_cast<uint8_t>(ops[ip]);
  if (!kTranslated && op < static_cast<uint8_t>(Opcode::NOP)) op = static_cast<uint8_t>(Opcode::NOP);
dispatch_op:
  switch (op) {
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
// a b -> a op b: the fast path where it applies, else the value operation.
#define ARITHMETIC(name, operation)                                                 \
  {                                                                                 \
    RawCell r;                                                                      \
    if (HAS(2) && TryStep<Opcode::name>(next[-2], next[-1], r)) [[likely]] {     \
      CellAccess::Write(next[-2], r);                                               \
      --next;                                                                       \
      ++ip;                                                                         \
      DISPATCH();                                                                   \
    }                                                                               \
    BINARY_SLOW(operation)                                                          \
  }

  CASE(ADD) ARITHMETIC(ADD, ValueAdd)
  CASE(SUB) ARITHMETIC(SUB, ValueSub)
  CASE(MUL) ARITHMETIC(MUL, ValueMul)
  CASE(DIV) ARITHMETIC(DIV, ValueDiv)
  CASE(AND) ARITHMETIC(AND, ValueAnd)
  CASE(OR) ARITHMETIC(OR, ValueOr)

// a b -> Boolean(ValueCompare(a, b) op 0)
#define COMPARE(name, op)                                                           \
  {                                                                                 \
    RawCell r;                                                                      \
    if (HAS(2) && TryStep<Opcode::name>(next[-2], next[-1], r)) [[likely]] {     \
      CellAccess::Write(next[-2], r);                                               \
      --next;                                                                       \
      ++ip;                                                                         \
      DISPATCH();                                                                   \
    }                                                                               \
    Variant b, a;                                                                   \
    POP(b);                                                                         \
    POP(a);                                                                         \
    SAVE();                                                                         \
    bool holds = ValueCompare(a, b) op 0;                                           \
    PUSH(Variant::Boolean(holds));                                                  \
    ++ip;                                                                           \
    NEXT();                                                                         \
  }

  CASE(LT) COMPARE(LT, <)
  CASE(GT) COMPARE(GT, >)
  CASE(LTE) COMPARE(LTE, <=)
  CASE(GTE) COMPARE(GTE, >=)
  CASE(EQ) COMPARE(EQ, ==)

  CASE(JMP) {
    NEED_INT32();
    int32_t target = ReadInt32(code + ip + 1);
    if (target < 0 || target > size) REPORT("jump outside of boundary");
    ip = target;
    DISPATCH();
  }

// c -> ; jumps when (Int(c) == 0) equals [on_zero]
#define CONDITIONAL_JUMP(on_zero)                                                   \
  {                                                                                 \
    NEED_INT32();                                                                   \
    int32_t target = ReadInt32(code + ip + 1);                                      \
    int32_t value;                                                                  \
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
    DISPATCH();                                                                     \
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
    DISPATCH();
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
    DISPATCH();
  }

  // ret -> ; IP := Int(ret), not bound-checked: outside the code ends the run
  CASE(RET) {
    if (HAS(1) && IsInteger(next[-1])) {
      ip = (--next)->IntegerValue();
      DISPATCH();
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
  if (cell##_index < 0 || cell##_index > TOP())                                      \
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

// v -> v cast to [kind]
#define CAST(kind)                                                                  \
  {                                                                                 \
    Variant v;                                                                      \
    POP(v);                                                                         \
    SAVE();                                                                         \
    Variant r = CastTo(v, kind);                                                    \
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
    Variant r = Variant::String(std::to_string(ToInt(v)));
    PUSH(std::move(r));
    ++ip;
    NEXT();
  }

  CASE(FTOS) {
    Variant v;
    POP(v);
    SAVE();
    Variant r = ToStringVariant(v);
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
    if (value < -1 || value > TOP()) FAULT("base pointer " + std::to_string(value) + " out of range");
    bp = value;
    ++ip;
    DISPATCH();
  }

  // SP := BP
  CASE(MBPSP) {
    if (bp < -1 || bp > TOP()) FAULT("stack pointer " + std::to_string(bp) + " out of range");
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
    if (moved < -1 || moved > TOP()) FAULT("stack pointer " + std::to_string(moved) + " out of range"); \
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
    if (cell < 0 || cell > TOP()) FAULT("stack cell " + std::to_string(cell) + " out of range");
    stack[cell] = next[-1];            
    ip += 5;
    DISPATCH();
  }

// The combined steps. Each checks everything its instructions would check
// at run time before it writes anything; where one check fails, or the
// budget holds fewer instructions than the step, its first instruction runs
// plain and the translated form goes on from the next one.
#define STEP_DATA()                                                                 \
  const Step& s = TranslatedCode::StepOf(reinterpret_cast<const uint32_t*>(ops), ops[ip]);                                             \
  [[maybe_unused]] const unsigned count = s.Count;                                  \
  if constexpr (kCounted) {                                                         \
    if (left < count - 1u) [[unlikely]] PLAIN_FIRST();                              \
  }
// All of the step's instructions are counted.
#define STEP_COMMIT()                                                               \
  if constexpr (kCounted) left -= count - 1u
// Sets [v] to the source [place]: a frame cell below the first free one
// (where the step's pushes cannot write), a register (checked at load), the
// step's constant, or base[slot], which is on the stack already.
#define STEP_SOURCE(v, place, operand, constant, slot)                              \
  const Variant* v;                                                                 \
  switch (place) {                                                                  \
    case Place::Cell: {                                                             \
      const uint64_t v##_index = static_cast<uint64_t>(int64_t(bp) + (operand));    \
      if (v##_index >= static_cast<uint64_t>(next - stack)) [[unlikely]] PLAIN_FIRST(); \
      v = stack + v##_index;                                                        \
      break;                                                                        \
    }                                                                               \
    case Place::Reg: v = registers + (operand); break;                              \
    case Place::Const: v = &(constant); break;                                      \
    default: v = base + (slot); break;                                              \
  }
// Sets [cell] to frame cell BP + d of [operand] anywhere in the stack.
#define STEP_ANY_CELL(cell, operand)                                                \
  const uint64_t cell##_index = static_cast<uint64_t>(int64_t(bp) + (operand));     \
  if (cell##_index > static_cast<uint64_t>(TOP())) [[unlikely]] PLAIN_FIRST();       \
  Variant* const cell = stack + cell##_index

// Up to two sources, a op b, then the result left on the stack, stored in a
// sink, or tested by a branch. Where the instructions leave values in the
// cells they pushed, so does the step: a in base[0] overwritten by the
// result, b in base[1]; a sink that is one of those cells is written last.
// The step's next IP is set before the cells are written: a write might
// alias the step as far as the compiler knows, so what is read of it is read
// first, and little stays live across the writes.
#define BINARY_STEP(name, shape)                                                    \
  {                                                                                 \
    STEP_DATA();                                                                    \
    STEP_OPERANDS(shape);                                                           \
    RawCell r;                                                                      \
    if (!TryStep<Opcode::name>(*a, *b, r)) [[unlikely]] PLAIN_FIRST();           \
    Variant* to = nullptr;                                                          \
    if (s.To == Place::Cell) {                                                      \
      STEP_ANY_CELL(cell, s.ToOperand);                                             \
      to = cell;                                                                    \
    } else if (s.To == Place::Reg) {                                                \
      to = registers + s.ToOperand;                                                 \
    }                                                                               \
    ip = s.End;                                                                     \
    STEP_COMMIT();                                                                  \
    if (popped != 2) CellAccess::Overwrite(base[1], *b);                            \
    CellAccess::Write(base[0], r);                                                  \
    next = base;                                                                    \
    if (to != nullptr) {                                                            \
      CellAccess::Write(*to, r);                                                    \
    } else {                                                                        \
      ++next;                                                                       \
    }                                                                               \
    DISPATCH_IN_CODE();                                                             \
  }
// A compare whose result a branch tests.
#define BRANCH_STEP(name, shape)                                                    \
  {                                                                                 \
    STEP_DATA();                                                                    \
    STEP_OPERANDS(shape);                                                           \
    bool holds;                                                                     \
    if (!TryCompareHolds<Opcode::name>(*a, *b, holds)) [[unlikely]] PLAIN_FIRST();      \
    ip = holds == (s.To == Place::Jnz) ? s.ToOperand : s.End;                       \
    STEP_COMMIT();                                                                  \
    if (popped != 2) CellAccess::Overwrite(base[1], *b);                            \
    CellAccess::Write(base[0], CellAccess::Read(Variant::Boolean(holds)));          \
    next = base;                                                                    \
    DISPATCH_IN_CODE();                                                             \
  }
// The sources a and b of a binary step of [shape], and base, where its first
// source is or goes.
#define STEP_OPERANDS(shape)                                                        \
  constexpr Place kA = ShapeA(Shape::shape), kB = ShapeB(Shape::shape);             \
  constexpr bool kMixed = Shape::shape == Shape::Mixed;                             \
  const int popped = kMixed ? s.Popped : (kA == Place::Top) + (kB == Place::Top);   \
  Variant* const base = next - popped;                                              \
  if (base < stack || next + (2 - popped) > stack_end) [[unlikely]] PLAIN_FIRST();  \
  STEP_SOURCE(a, kMixed ? s.A : kA, s.AOperand, s.AConst, 0);                       \
  STEP_SOURCE(b, kMixed ? s.B : kB, s.BOperand, s.BConst, 1)

#if QUARN_COMPUTED_GOTO
#define BINARY_SHAPE_CASE(name, shape) [[maybe_unused]] step_##name##_##shape : BINARY_STEP(name, shape)
#define BRANCH_SHAPE_CASE(name, shape) [[maybe_unused]] branch_##name##_##shape : BRANCH_STEP(name, shape)
#else
#define BINARY_SHAPE_CASE(name, shape)                                           \
  case BinaryStepKind(static_cast<uint8_t>(Opcode::name), Shape::shape):         \
  [[maybe_unused]] step_##name##_##shape : BINARY_STEP(name, shape)
#define BRANCH_SHAPE_CASE(name, shape)                                           \
  case BinaryStepKind(static_cast<uint8_t>(Opcode::name), Shape::shape, true):   \
  [[maybe_unused]] branch_##name##_##shape : BRANCH_STEP(name, shape)
#endif
#define BINARY_STEP_CASE(name) QUARN_STEP_SHAPES(BINARY_SHAPE_CASE, name)
#define BRANCH_STEP_CASE(name) QUARN_STEP_SHAPES(BRANCH_SHAPE_CASE, name)
  QUARN_BINARY_STEPS(BINARY_STEP_CASE)
  QUARN_COMPARE_STEPS(BRANCH_STEP_CASE)

  // A source into a sink; any kind of value, through the cell above the top.
  STEP(Move) {
    STEP_DATA();
    if (next >= stack_end) [[unlikely]] PLAIN_FIRST();
    const Variant* from;
    if (s.A == Place::Cell) {
      STEP_ANY_CELL(cell, s.AOperand);
      from = cell;
    } else {
      from = s.A == Place::Reg ? registers + s.AOperand : &s.AConst;
    }
    Variant* to;
    if (s.To == Place::Cell) {
      STEP_ANY_CELL(cell, s.ToOperand);
      to = cell;
    } else {
      to = registers + s.ToOperand;
    }
    ip = s.End;
    STEP_COMMIT();
    *next = *from;
    *to = *next;
    DISPATCH_IN_CODE();
  }

  // PUSHBP MSPBP [ADDSP n]: the saved BP above the old top, BP at it.
  STEP(Enter) {
    STEP_DATA();
    const int64_t base = next - stack;
    const int64_t moved = base + s.Frame;
    if (next >= stack_end || moved < -1 || moved > TOP()) [[unlikely]] PLAIN_FIRST();
    ip = s.End;
    STEP_COMMIT();
    CellAccess::Write(next[0], CellAccess::Integer(bp));
    bp = static_cast<int32_t>(base);
    next = stack + moved + 1;
    DISPATCH_IN_CODE();
  }

  // CALL to a frame entry: the return offset and the saved BP pushed.
  STEP(CallEnter) {
    STEP_DATA();
    const int64_t base = next - stack + 1;
    const int64_t moved = base + s.Frame;
    if (next + 2 > stack_end || moved < -1 || moved > TOP()) [[unlikely]] PLAIN_FIRST();
    const int32_t back = static_cast<int32_t>(ip + 5);
    ip = s.End;
    STEP_COMMIT();
    CellAccess::Write(next[0], CellAccess::Integer(back));
    CellAccess::Write(next[1], CellAccess::Integer(bp));
    bp = static_cast<int32_t>(base);
    next = stack + moved + 1;
    DISPATCH_IN_CODE();
  }

  // MBPSP POPBP RET with the saved BP and the return offset as Integers.
  STEP(Leave) {
    STEP_DATA();
    const int32_t base = bp;
    if (base < 1 || base > TOP() || !IsInteger(stack[base]) || !IsInteger(stack[base - 1])) [[unlikely]]
      PLAIN_FIRST();
    const int32_t saved = stack[base].IntegerValue();
    if (saved < -1 || saved > TOP()) [[unlikely]] PLAIN_FIRST();
    STEP_COMMIT();
    bp = saved;
    ip = stack[base - 1].IntegerValue();
    next = stack + base - 1;
    DISPATCH();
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
#undef TOP
#undef DISPATCH_IN_CODE
#undef POP
#undef PUSH
#undef NEED_INT32
#undef READ_ZSTRING
#undef CHECK_BUDGET
#undef CASE
#undef DISPATCH
#undef NEXT
#undef BINARY_SLOW
#undef COMPARE
#undef CONDITIONAL_JUMP
#undef FRAME_CELL
#undef REGISTER
#undef CAST
#undef MOVE_SP
#undef ARITHMETIC
#undef STEP
#undef PLAIN_FIRST
#undef STEP_DATA
#undef STEP_COMMIT
#undef STEP_SOURCE
#undef STEP_ANY_CELL
#undef BINARY_STEP
#undef BINARY_STEP_CASE
#undef BINARY_SHAPE_CASE
#undef BRANCH_SHAPE_CASE
#undef BRANCH_STEP_CASE
#undef BRANCH_STEP
#undef STEP_OPERANDS
}

void Run(QContext& context) { Interpreter::Run(context); }

}  // namespace quarn
