#include "interpreter.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "hook_slots.h"
#include "quarn/opcodes.h"
#include "value_ops.h"
#include "vm_state.h"

#if defined(__GNUC__) || defined(__clang__)
#define QUARN_COMPUTED_GOTO 1
#else
#define QUARN_COMPUTED_GOTO 0
#endif

namespace quarn {

namespace {

// Operands are little-endian in the code whatever the host's byte order.
inline int32_t ReadInt32(const uint8_t* at) {
  uint32_t bits;
  std::memcpy(&bits, at, 4);
  if constexpr (std::endian::native == std::endian::big)
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
  return static_cast<int32_t>(bits);
}

inline float ReadFloat32(const uint8_t* at) { return std::bit_cast<float>(ReadInt32(at)); }

inline bool IsInteger(const Variant& v) { return v.Kind() == VariantKind::Integer; }

// The real-class value of a number cell, as the general path would read it;
// false for kinds that are not numbers.
inline bool NumberOf(const Variant& v, long double& value) {
  switch (v.Kind()) {
    case VariantKind::Integer:
      value = v.IntegerValue();
      return true;
    case VariantKind::Double:
      value = v.DoubleValue();
      return true;
    case VariantKind::Single:
      value = v.SingleValue();
      return true;
    default:
      return false;
  }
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
  c.last_stop_ = QStopReason::CodeFault;
  detail::ReportFatal(c.context_id_, "bad code: " + what + At(c.ip_));
  if (c.code_block_ != nullptr) c.ip_ = c.code_block_->CodeSize();
}

void Interpreter::Run(QContext& c) {
  if (c.IsFinished()) return;
  std::printf("QUARN DEBUG: executing %d at %d stack %d\n", c.context_id_, c.ip_, c.sp_);
  try {
    if (c.budget_ == 0)
      Execute<false>(c);
    else
      Execute<true>(c);
  } catch (const VariantError& error) {
    c.last_stop_ = QStopReason::ValueError;
    detail::ReportFatal(c.context_id_, std::string("stack error: ") + error.what());
  } catch (...) {
    c.last_stop_ = QStopReason::Exception;
    throw;
  }
}

// The loop keeps IP, the stack top and the register file in locals. SAVE()
// writes IP and SP back before anything that can reach the host or throw;
// RESUME() reads the context again afterwards, so whatever a hook or routine
// did to it is seen by the next instruction. A hook that attaches another
// block ends the loop. [kCounted] selects the loop that counts instructions
// against the budget.
template <bool kCounted>
void Interpreter::Execute(QContext& c) {
  const QCodeBlock* const block = c.code_block_;
  const uint8_t* const code = block->Code().data();
  const int64_t size = block->CodeSize();
  constexpr int32_t kTop = QContext::StackTop;
  Variant* const stack = c.stack_;
  Variant* const stack_end = stack + kTop + 1;
  int64_t ip = c.ip_;
  Variant* next = stack + c.sp_ + 1;  // the first free cell; the top is next[-1]
  Variant* registers = c.registers_.data();
  size_t register_count = c.registers_.size();
  uint64_t left = c.budget_;
  CallCacheEntry call_cache[kCallCacheSize];
  TextCacheEntry text_cache[kTextCacheSize];

#define SP_VALUE() static_cast<int32_t>(next - stack - 1)
#define SAVE() (c.ip_ = static_cast<int32_t>(ip), c.sp_ = SP_VALUE())
#define RESUME()                             \
  do {                                       \
    if (c.code_block_ != block) return;      \
    ip = c.ip_;                              \
    next = stack + c.sp_ + 1;                \
    registers = c.registers_.data();         \
    register_count = c.registers_.size();    \
  } while (0)
#define REPORT(message)                              \
  do {                                               \
    SAVE();                                          \
    detail::ReportFatal(c.context_id_, (message));   \
    RESUME();                                        \
  } while (0)
#define FAULT(what)                 \
  do {                              \
    SAVE();                         \
    EndWithCodeFault(c, (what));    \
    return;                         \
  } while (0)
// At least [n] values on the stack.
#define HAS(n) (next - stack >= (n))
// Pops into the Variant [into]; an empty stack reports and gives Empty.
#define POP(into)                               \
  do {                                          \
    if (next > stack) [[likely]] {              \
      into = *--next;                           \
    } else {                                    \
      REPORT("data stack underflow");           \
      into = Variant();                         \
    }                                           \
  } while (0)
// Pushes the Variant [value]; a full stack reports and drops it.
#define PUSH(value)                             \
  do {                                          \
    if (next < stack_end) [[likely]] {          \
      *next = (value);                          \
      ++next;                                   \
    } else {                                    \
      REPORT("data stack overflow");            \
    }                                           \
  } while (0)
#define NEED_INT32()                                                         \
  do {                                                                       \
    if (size - ip < 5) [[unlikely]] FAULT("operand runs past the end of the code");       \
  } while (0)
// Sets [text] and [length] to the zstring operand at IP + 1.
#define READ_ZSTRING(text, length)                                               \
  const uint8_t* text = code + ip + 1;                                           \
  const void* text##_end = std::memchr(text, 0, static_cast<size_t>(size - ip - 1)); \
  if (text##_end == nullptr) FAULT("string operand runs past the end of the code"); \
  const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(text##_end) - text)
#define CHECK_BUDGET()                                \
  if constexpr (kCounted) {                           \
    if (left == 0) goto out_of_budget;                \
    --left;                                           \
  }

#if QUARN_COMPUTED_GOTO
  const void* labels[256];
  for (const void*& label : labels) label = &&op_NOP;
#define QUARN_SET_LABEL(name, byte, operand) labels[byte] = &&op_##name;
  QUARN_OPCODES(QUARN_SET_LABEL)
#undef QUARN_SET_LABEL
#define CASE(name) op_##name:
#define DISPATCH()                                                            \
  do {                                                                        \
    if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) [[unlikely]] goto finished; \
    CHECK_BUDGET()                                                            \
    goto* labels[code[ip]];                                                   \
  } while (0)
// Leaves a scope that holds Variants first: an indirect goto may not.
#define NEXT() goto next_instruction
next_instruction:
  DISPATCH();
#else
#define CASE(name) case static_cast<uint8_t>(Opcode::name):
#define DISPATCH() goto dispatch
#define NEXT() goto dispatch
dispatch:
  if (static_cast<uint64_t>(ip) >= static_cast<uint64_t>(size)) goto finished;
  CHECK_BUDGET()
  switch (code[ip]) {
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
    detail::g_hooks.Trap(c.context_id_, text);
    RESUME();
    ++ip;
    NEXT();
  }

  // -> s
  CASE(GETC) {
    PUSH(detail::Vm().InputText);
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
    bool go_on = detail::g_hooks.Wait(c.context_id_, name);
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
    detail::g_hooks.Signal(c.context_id_, name);
    RESUME();
    NEXT();
  }

// a b -> a op b, through the general value semantics.
#define BINARY_SLOW(operation)       \
  {                                  \
    Variant b, a;                    \
    POP(b);                          \
    POP(a);                          \
    SAVE();                          \
    Variant r = operation(a, b);     \
    PUSH(std::move(r));              \
    ++ip;                            \
    NEXT();                          \
  }
// Numbers computed in extended precision and stored as a Double, when the
// result is a finite Double; NaN, infinities and overflow take the general
// path, which raises the faults.
#define REAL_ARITHMETIC(op)                                                      \
  if (HAS(2)) {                                                                  \
    long double x, y;                                                            \
    if (NumberOf(next[-2], x) && NumberOf(next[-1], y)) {                        \
      const long double r = x op y;                                              \
      if (std::fabs(r) <= DBL_MAX) {                                             \
        next[-2] = Variant::Double(static_cast<double>(r));                      \
        --next;                                                                  \
        ++ip;                                                                    \
        DISPATCH();                                                              \
      }                                                                          \
    }                                                                            \
  }
// Integer op Integer in 64 bits; a result that fits 32 bits stays Integer,
// anything else is redone in the real class.
#define INTEGER_ARITHMETIC(op, operation)                                        \
  {                                                                              \
    if (HAS(2) && IsInteger(next[-2]) && IsInteger(next[-1])) {                  \
      int64_t r = int64_t(next[-2].IntegerValue()) op int64_t(next[-1].IntegerValue()); \
      if (r == static_cast<int32_t>(r)) {                                        \
        next[-2] = Variant::Integer(static_cast<int32_t>(r));                    \
        --next;                                                                  \
        ++ip;                                                                    \
        DISPATCH();                                                              \
      }                                                                          \
    }                                                                            \
    REAL_ARITHMETIC(op)                                                          \
    BINARY_SLOW(operation)                                                       \
  }

  CASE(ADD) INTEGER_ARITHMETIC(+, ValueAdd)
  CASE(SUB) INTEGER_ARITHMETIC(-, ValueSub)
  CASE(MUL) INTEGER_ARITHMETIC(*, ValueMul)
  CASE(DIV) {
    REAL_ARITHMETIC(/)
    BINARY_SLOW(ValueDiv)
  }

// Bitwise on two Integers, logical on two Booleans.
#define LOGIC(op, operation)                                                       \
  {                                                                                \
    if (HAS(2) && next[-2].Kind() == next[-1].Kind()) {                            \
      Variant& a = next[-2];                                                       \
      const Variant& b = next[-1];                                                 \
      if (IsInteger(a)) {                                                          \
        a = Variant::Integer(a.IntegerValue() op b.IntegerValue());                \
        --next;                                                                    \
        ++ip;                                                                      \
        DISPATCH();                                                                \
      }                                                                            \
      if (a.Kind() == VariantKind::Boolean) {                                      \
        a = Variant::Boolean((int(a.BooleanValue() != 0) op int(b.BooleanValue() != 0)) != 0); \
        --next;                                                                    \
        ++ip;                                                                      \
        DISPATCH();                                                                \
      }                                                                            \
    }                                                                              \
    BINARY_SLOW(operation)                                                         \
  }

  CASE(AND) LOGIC(&, ValueAnd)
  CASE(OR) LOGIC(|, ValueOr)

// a b -> Boolean(a op b); numbers other than NaN compare directly.
#define COMPARE(op)                                                             \
  {                                                                             \
    if (HAS(2)) {                                                               \
      if (IsInteger(next[-2]) && IsInteger(next[-1])) {                         \
        bool r = next[-2].IntegerValue() op next[-1].IntegerValue();            \
        next[-2] = Variant::Boolean(r);                                         \
        --next;                                                                 \
        ++ip;                                                                   \
        DISPATCH();                                                             \
      }                                                                         \
      long double x, y;                                                         \
      if (NumberOf(next[-2], x) && NumberOf(next[-1], y) && !std::isnan(x) &&   \
          !std::isnan(y)) {                                                     \
        bool r = x op y;                                                        \
        next[-2] = Variant::Boolean(r);                                         \
        --next;                                                                 \
        ++ip;                                                                   \
        DISPATCH();                                                             \
      }                                                                         \
    }                                                                           \
    Variant b, a;                                                               \
    POP(b);                                                                     \
    POP(a);                                                                     \
    SAVE();                                                                     \
    bool r = ValueCompare(a, b) op 0;                                           \
    PUSH(Variant::Boolean(r));                                                  \
    ++ip;                                                                       \
    NEXT();                                                                     \
  }

  CASE(LT) COMPARE(<)
  CASE(GT) COMPARE(>)
  CASE(LTE) COMPARE(<=)
  CASE(GTE) COMPARE(>=)
  CASE(EQ) COMPARE(==)

  CASE(JMP) {
    NEED_INT32();
    int32_t target = ReadInt32(code + ip + 1);
    if (target < 0 || target > size) REPORT("jump outside of boundary");
    ip = target;
    DISPATCH();
  }

// c -> ; jumps when (Int(c) == 0) equals [on_zero]
#define CONDITIONAL_JUMP(on_zero)                                               \
  {                                                                             \
    NEED_INT32();                                                               \
    int32_t target = ReadInt32(code + ip + 1);                                  \
    int32_t value;                                                              \
    if (HAS(1) && IsInteger(next[-1])) {                                        \
      value = (--next)->IntegerValue();                                         \
      if (target < 0 || target > size) REPORT("jump outside of boundary");      \
    } else if (HAS(1) && next[-1].Kind() == VariantKind::Boolean) {             \
      value = (--next)->BooleanValue();                                         \
      if (target < 0 || target > size) REPORT("jump outside of boundary");      \
    } else {                                                                    \
      Variant condition;                                                        \
      POP(condition);                                                           \
      if (target < 0 || target > size) REPORT("jump outside of boundary");      \
      SAVE();                                                                   \
      value = ToInt(condition);                                                 \
    }                                                                           \
    ip = ((value == 0) == (on_zero)) ? target : ip + 5;                         \
    DISPATCH();                                                                 \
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
      const auto* method = detail::Vm().ExternalMethods.GetAs<QExternalMethod>(text);
      if (method == nullptr) {
        ip += length + 2;
        REPORT("unregistered external method \"" + std::string(text) + "\"");
        DISPATCH();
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
#define FRAME_CELL(cell)                                                         \
  NEED_INT32();                                                                  \
  const int64_t cell##_index = int64_t(c.bp_) + ReadInt32(code + ip + 1);        \
  if (cell##_index < 0 || cell##_index > kTop)                                   \
    FAULT("stack cell " + std::to_string(cell##_index) + " out of range");       \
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
    if (next > stack) {
      cell = *--next;
    } else {
      REPORT("data stack underflow");
      stack[cell_index] = Variant();
    }
    DISPATCH();
  }

// Sets [index] to the register of the operand, or ends with a fault.
#define REGISTER(index)                                                          \
  NEED_INT32();                                                                  \
  const int32_t index = ReadInt32(code + ip + 1);                                \
  if (static_cast<uint32_t>(index) >= register_count)                            \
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
    if (next > stack) {
      registers[r] = *--next;
    } else {
      REPORT("data stack underflow");
      if (static_cast<uint32_t>(r) < register_count) registers[r] = Variant();
    }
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
    detail::g_hooks.Get(object, text, result);
    RESUME();
    PUSH(std::move(result));
    ++ip;
    NEXT();
  }

// v -> v cast to [kind]
#define CAST(kind)                        \
  {                                       \
    Variant v;                            \
    POP(v);                               \
    SAVE();                               \
    Variant r = CastTo(v, kind);          \
    PUSH(std::move(r));                   \
    ++ip;                                 \
    NEXT();                               \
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
    PUSH(Variant::Integer(c.bp_));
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
    c.bp_ = value;
    ++ip;
    DISPATCH();
  }

  // SP := BP
  CASE(MBPSP) {
    if (c.bp_ < -1 || c.bp_ > kTop) FAULT("stack pointer " + std::to_string(c.bp_) + " out of range");
    next = stack + c.bp_ + 1;
    ++ip;
    DISPATCH();
  }

  // BP := SP
  CASE(MSPBP) {
    c.bp_ = SP_VALUE();
    ++ip;
    DISPATCH();
  }

// SP := SP op n, kept within the stack.
#define MOVE_SP(op)                                                               \
  {                                                                               \
    NEED_INT32();                                                                 \
    const int64_t moved = int64_t(SP_VALUE()) op ReadInt32(code + ip + 1);        \
    if (moved < -1 || moved > kTop) FAULT("stack pointer " + std::to_string(moved) + " out of range"); \
    next = stack + moved + 1;                                                     \
    ip += 5;                                                                      \
    DISPATCH();                                                                   \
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

#if !QUARN_COMPUTED_GOTO
  }
#endif

finished:
  SAVE();
  c.last_stop_ = QStopReason::Finished;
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
#undef POP
#undef PUSH
#undef NEED_INT32
#undef READ_ZSTRING
#undef CHECK_BUDGET
#undef CASE
#undef DISPATCH
#undef NEXT
#undef BINARY_SLOW
#undef REAL_ARITHMETIC
#undef INTEGER_ARITHMETIC
#undef LOGIC
#undef COMPARE
#undef CONDITIONAL_JUMP
#undef FRAME_CELL
#undef REGISTER
#undef CAST
#undef MOVE_SP
}

void Run(QContext& context) { Interpreter::Run(context); }

}  // namespace quarn
