#include "interpreter.h"

#include <bit>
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

// Small direct-mapped caches keyed by the operand's place in the code, so a
// loop does not hash the same CALLE name or build the same PUSHS text again.
// External methods are never removed and the first registration of a name
// wins, so a name once found keeps its method.
constexpr size_t kCallCacheSize = 16;
struct CallCacheEntry {
  const uint8_t* At = nullptr;
  const QExternalMethod* Method = nullptr;
};
constexpr size_t kTextCacheSize = 16;
struct TextCacheEntry {
  const uint8_t* At = nullptr;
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
    Execute(c);
  } catch (const VariantError& error) {
    c.last_stop_ = QStopReason::ValueError;
    detail::ReportFatal(c.context_id_, std::string("stack error: ") + error.what());
  } catch (...) {
    c.last_stop_ = QStopReason::Exception;
    throw;
  }
}

// The loop keeps IP and SP in locals. SAVE() writes them back before anything
// that can reach the host or throw; RESUME() reads them again afterwards, so
// whatever a hook or routine did to the context is seen by the next
// instruction. A hook that attaches another block ends the loop.
void Interpreter::Execute(QContext& c) {
  const QCodeBlock* const block = c.code_block_;
  const uint8_t* const code = block->Code().data();
  const int32_t size = block->CodeSize();
  Variant* const stack = c.stack_;
  constexpr int32_t kTop = QContext::StackTop;
  int32_t ip = c.ip_;
  int32_t sp = c.sp_;
  uint64_t left = c.budget_ == 0 ? UINT64_MAX : c.budget_;
  CallCacheEntry call_cache[kCallCacheSize];
  TextCacheEntry text_cache[kTextCacheSize];

#define SAVE() (c.ip_ = ip, c.sp_ = sp)
#define RESUME()                           \
  do {                                     \
    if (c.code_block_ != block) return;    \
    ip = c.ip_;                            \
    sp = c.sp_;                            \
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
// Pops into the Variant [into]; an empty stack reports and gives Empty.
#define POP(into)                               \
  do {                                          \
    if (sp >= 0) {                              \
      into = stack[sp--];                       \
    } else {                                    \
      REPORT("data stack underflow");           \
      into = Variant();                         \
    }                                           \
  } while (0)
// Pushes the Variant [value], which must not refer to the cell above SP.
#define PUSH(value)                             \
  do {                                          \
    if (sp < kTop) {                            \
      stack[sp + 1] = (value);                  \
      ++sp;                                     \
    } else {                                    \
      REPORT("data stack overflow");            \
    }                                           \
  } while (0)
#define NEED_INT32()                                                         \
  do {                                                                       \
    if (size - ip < 5) FAULT("operand runs past the end of the code");       \
  } while (0)
// Sets [text] and [length] to the zstring operand at IP + 1.
#define READ_ZSTRING(text, length)                                               \
  const uint8_t* text = code + ip + 1;                                           \
  const void* text##_end = std::memchr(text, 0, static_cast<size_t>(size - ip - 1)); \
  if (text##_end == nullptr) FAULT("string operand runs past the end of the code"); \
  const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(text##_end) - text)

#if QUARN_COMPUTED_GOTO
  const void* labels[256];
  for (const void*& label : labels) label = &&op_NOP;
#define QUARN_SET_LABEL(name, byte, operand) labels[byte] = &&op_##name;
  QUARN_OPCODES(QUARN_SET_LABEL)
#undef QUARN_SET_LABEL
#define CASE(name) op_##name:
#define DISPATCH()                                                            \
  do {                                                                        \
    if (static_cast<uint32_t>(ip) >= static_cast<uint32_t>(size)) goto finished; \
    if (left-- == 0) goto out_of_budget;                                      \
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
  if (static_cast<uint32_t>(ip) >= static_cast<uint32_t>(size)) goto finished;
  if (left-- == 0) goto out_of_budget;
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
    NEXT();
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
    NEXT();                      \
  }
// Integer op Integer in 64 bits; a result that fits 32 bits stays Integer,
// anything else takes the general path, which redoes it in the real class.
#define INTEGER_ARITHMETIC(op, operation)                                        \
  {                                                                              \
    if (sp >= 1 && IsInteger(stack[sp - 1]) && IsInteger(stack[sp])) {          \
      int64_t r = int64_t(stack[sp - 1].IntegerValue()) op int64_t(stack[sp].IntegerValue()); \
      if (r == static_cast<int32_t>(r)) {                                        \
        stack[sp - 1] = Variant::Integer(static_cast<int32_t>(r));               \
        --sp;                                                                    \
        ++ip;                                                                    \
        DISPATCH();                                                              \
      }                                                                          \
    }                                                                            \
    BINARY_SLOW(operation)                                                       \
  }

  CASE(ADD) INTEGER_ARITHMETIC(+, ValueAdd)
  CASE(SUB) INTEGER_ARITHMETIC(-, ValueSub)
  CASE(MUL) INTEGER_ARITHMETIC(*, ValueMul)
  CASE(DIV) BINARY_SLOW(ValueDiv)

// Bitwise on two Integers, logical on two Booleans.
#define LOGIC(op, operation)                                                       \
  {                                                                                \
    if (sp >= 1 && stack[sp - 1].Kind() == stack[sp].Kind()) {                     \
      Variant& a = stack[sp - 1];                                                  \
      const Variant& b = stack[sp];                                                \
      if (IsInteger(a)) {                                                          \
        a = Variant::Integer(a.IntegerValue() op b.IntegerValue());                \
        --sp;                                                                      \
        ++ip;                                                                      \
        DISPATCH();                                                                \
      }                                                                            \
      if (a.Kind() == VariantKind::Boolean) {                                      \
        a = Variant::Boolean((int(a.BooleanValue() != 0) op int(b.BooleanValue() != 0)) != 0); \
        --sp;                                                                      \
        ++ip;                                                                      \
        DISPATCH();                                                                \
      }                                                                            \
    }                                                                              \
    BINARY_SLOW(operation)                                                         \
  }

  CASE(AND) LOGIC(&, ValueAnd)
  CASE(OR) LOGIC(|, ValueOr)

// a b -> Boolean(a op b)
#define COMPARE(op)                                                             \
  {                                                                             \
    if (sp >= 1 && IsInteger(stack[sp - 1]) && IsInteger(stack[sp])) {         \
      bool r = stack[sp - 1].IntegerValue() op stack[sp].IntegerValue();        \
      stack[sp - 1] = Variant::Boolean(r);                                      \
      --sp;                                                                     \
      ++ip;                                                                     \
      DISPATCH();                                                               \
    }                                                                           \
    Variant b, a;                                                               \
    POP(b);                                                                     \
    POP(a);                                                                     \
    SAVE();                                                                     \
    bool r = ValueCompare(a, b) op 0;                                           \
    PUSH(Variant::Boolean(r));                                                  \
    ++ip;                                                                       \
    NEXT();                                                                 \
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
    if (sp >= 0 && IsInteger(stack[sp])) {                                      \
      value = stack[sp--].IntegerValue();                                       \
      if (target < 0 || target > size) REPORT("jump outside of boundary");      \
    } else if (sp >= 0 && stack[sp].Kind() == VariantKind::Boolean) {           \
      value = stack[sp--].BooleanValue();                                       \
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
    PUSH(Variant::Integer(ip + 5));
    ip = target;
    DISPATCH();
  }

  // args -> result ; IP moves past the instruction before the call
  CASE(CALLE) {
    READ_ZSTRING(name, length);
    ip += length + 2;
    SAVE();
    CallCacheEntry& slot = call_cache[CacheSlot(name, kCallCacheSize)];
    if (slot.At != name) {
      std::string_view text(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
      slot.Method = detail::Vm().ExternalMethods.GetAs<QExternalMethod>(text);
      slot.At = slot.Method ? name : nullptr;
      if (slot.Method == nullptr) {
        REPORT("unregistered external method \"" + std::string(text) + "\"");
        DISPATCH();
      }
    }
    const QExternalMethod* method = slot.Method;
    CallExternal(c, method->Owner, method->Code, method->Signature);
    RESUME();
    DISPATCH();
  }

  // ret -> ; IP := Int(ret), not bound-checked: outside the code ends the run
  CASE(RET) {
    if (sp >= 0 && IsInteger(stack[sp])) {
      ip = stack[sp--].IntegerValue();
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
    READ_ZSTRING(text, length);
    ip += length + 2;
    SAVE();
    TextCacheEntry& slot = text_cache[CacheSlot(text, kTextCacheSize)];
    if (slot.At != text) {
      slot.Text = Variant::String(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
      slot.At = text;
    }
    PUSH(slot.Text);
    DISPATCH();
  }

// Sets [cell] to the index BP + d of the operand, or ends with a fault.
#define FRAME_CELL(cell)                                                         \
  NEED_INT32();                                                                  \
  const int64_t cell = int64_t(c.bp_) + ReadInt32(code + ip + 1);                \
  if (cell < 0 || cell > kTop) FAULT("stack cell " + std::to_string(cell) + " out of range")

  // -> Stack[BP+d]
  CASE(PUSHDISP) {
    FRAME_CELL(cell);
    ip += 5;
    if (sp < kTop) {
      stack[sp + 1] = stack[cell];
      ++sp;
    } else {
      REPORT("data stack overflow");
    }
    DISPATCH();
  }

  // v -> ; Stack[BP+d] := v
  CASE(POPDISP) {
    FRAME_CELL(cell);
    ip += 5;
    if (sp >= 0) {
      stack[cell] = stack[sp];
      --sp;
    } else {
      REPORT("data stack underflow");
      stack[cell] = Variant();
    }
    DISPATCH();
  }

// Sets [index] to the register of the operand, or ends with a fault.
#define REGISTER(index)                                                          \
  NEED_INT32();                                                                  \
  const int32_t index = ReadInt32(code + ip + 1);                                \
  if (index < 0 || static_cast<size_t>(index) >= c.registers_.size())            \
  FAULT("register " + std::to_string(index) + " out of range")

  // -> Registers[r]
  CASE(PUSHR) {
    REGISTER(r);
    ip += 5;
    PUSH(c.registers_[static_cast<size_t>(r)]);
    DISPATCH();
  }

  // v -> ; Registers[r] := v
  CASE(POPR) {
    REGISTER(r);
    ip += 5;
    if (sp >= 0) {
      c.registers_[static_cast<size_t>(r)] = stack[sp];
      --sp;
    } else {
      REPORT("data stack underflow");
      if (static_cast<size_t>(r) < c.registers_.size()) c.registers_[static_cast<size_t>(r)] = Variant();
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
    NEXT();                           \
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
    if (sp >= 0 && IsInteger(stack[sp])) {
      value = stack[sp--].IntegerValue();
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
    sp = c.bp_;
    ++ip;
    DISPATCH();
  }

  // BP := SP
  CASE(MSPBP) {
    c.bp_ = sp;
    ++ip;
    DISPATCH();
  }

// SP := SP op n, kept within the stack.
#define MOVE_SP(op)                                                               \
  {                                                                               \
    NEED_INT32();                                                                 \
    const int64_t moved = int64_t(sp) op ReadInt32(code + ip + 1);                \
    if (moved < -1 || moved > kTop) FAULT("stack pointer " + std::to_string(moved) + " out of range"); \
    sp = static_cast<int32_t>(moved);                                             \
    ip += 5;                                                                      \
    DISPATCH();                                                                   \
  }

  CASE(ADDSP) MOVE_SP(+)
  CASE(SUBSP) MOVE_SP(-)

  // Stack[SP-n] := a copy of the top cell; nothing is popped
  CASE(MTSD) {
    NEED_INT32();
    const int64_t cell = int64_t(sp) - ReadInt32(code + ip + 1);
    if (sp < 0) FAULT("stack cell -1 out of range");
    if (cell < 0 || cell > kTop) FAULT("stack cell " + std::to_string(cell) + " out of range");
    stack[cell] = stack[sp];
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

out_of_budget:
  SAVE();
  c.last_stop_ = QStopReason::Budget;
  return;

#undef SAVE
#undef RESUME
#undef REPORT
#undef FAULT
#undef POP
#undef PUSH
#undef NEED_INT32
#undef READ_ZSTRING
#undef CASE
#undef DISPATCH
#undef NEXT
#undef BINARY_SLOW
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
