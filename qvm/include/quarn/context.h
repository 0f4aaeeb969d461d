#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/variant.h"

namespace quarn {

class Interpreter;

// Why the last Run of a context returned.
enum class QStopReason : uint8_t {
  NotRun,       // Run has not got past its first check since the entry was set
  Finished,     // IP left the code: HALT, the final RET, a jump out of the code
  Sleep,        // SLEEP handed control back; Run again to go on
  Wait,         // the wait hook answered false; Run again to retry WAIT
  Budget,       // the instruction budget ran out; Run again to go on
  ValueError,   // a value-operation error was reported ("stack error: ...")
  CodeFault,    // the code broke the machine's bounds, or CALLE named a method
                // nobody registered; reported, and the context is finished
  StackFault,   // a push on the full stack or a pop on the empty one; reported
                // ("data stack overflow", "data stack underflow"), and the
                // context is finished
  Exception,    // a failure left Run as an exception (a floating-point
                // fault, a failing hook or routine); IP is where it happened
};

// One execution of Quarn code: the data stack, the register file, the
// instruction, stack and base pointers, the pending SLEEP count, the tag the
// hooks receive, and the attached code block, which the context only refers
// to. A context is used by one thread at a time.
class QContext {
 public:
  static constexpr int32_t StackTop = 512;  // index of the highest stack cell

  QContext() = default;
  QContext(const QContext&) = delete;
  QContext& operator=(const QContext&) = delete;

  // Attaches [block] (nullptr detaches): SP and IP become -1, SleepCount 0,
  // and the register file holds DataSize Integer zeros. BP, ContextId and the
  // stack cells are kept.
  void AttachCodeBlock(const QCodeBlock* block);

  // Code offset of the attached block's symbol [name]; -1 without a block or
  // for an absent name.
  int32_t FindSymbol(std::string_view name) const;

  // Makes symbol [name] the point where Run starts, pushing the current IP as
  // the entry's return offset. Without a block: false, nothing changes. For
  // an absent name: false, IP becomes -1 and nothing is pushed. When the push
  // of the return offset overflows the stack: false, and the context stays
  // finished with the stack fault.
  bool SelectEntry(std::string_view name);

  // Puts a copy of [value] on top of the stack; Pop removes the top value and
  // hands it out, and the cell keeps its value. A push on the full stack or a
  // pop on the empty one is a stack fault: the fatal hook gets "data stack
  // overflow" or "data stack underflow", the value is dropped or Empty is
  // handed out, SP stays where it was, LastStop() becomes StackFault and the
  // context is finished. A fault is reported once: until SelectEntry or
  // AttachCodeBlock starts the context again, further pushes are dropped and
  // pops give Empty without a report. The same holds during a Run, for an
  // external method or a hook that calls them: the run ends as soon as that
  // routine returns, and CallExternal calls no routine whose arguments ran
  // out.
  void Push(const Variant& value);
  Variant Pop();

  // The tag passed to the hooks and printed in the trace line (0 unless set).
  void SetContextId(int32_t id) noexcept { context_id_ = id; }

  // Limits each later Run to at most [maxInstructions] instructions; when the
  // budget runs out Run returns with the context suspended (LastStop() is
  // Budget) and the next Run goes on, with a fresh budget. 0 removes the
  // limit.
  void SetInstructionBudget(uint64_t maxInstructions) noexcept { budget_ = maxInstructions; }
  uint64_t InstructionBudget() const noexcept { return budget_; }

  // True when there is nothing to run: no block, or IP outside the code.
  bool IsFinished() const noexcept;
  // True when a Run returned with IP still inside the code (SLEEP, WAIT, the
  // budget or a value-operation error), so another Run goes on from there.
  bool IsSuspended() const noexcept;
  QStopReason LastStop() const noexcept { return last_stop_; }

  int32_t IP() const noexcept { return ip_; }
  int32_t SP() const noexcept { return sp_; }
  int32_t BP() const noexcept { return bp_; }
  int32_t SleepCount() const noexcept { return sleep_count_; }
  int32_t ContextId() const noexcept { return context_id_; }
  const QCodeBlock* CodeBlock() const noexcept { return code_block_; }

  // Stack cell [index], 0 to StackTop; the top is StackCell(SP()). An index
  // outside the stack (SP() of an empty stack is -1) reads as Empty.
  const Variant& StackCell(int32_t index) const {
    static const Variant outside;
    return index >= 0 && index <= StackTop ? stack_[index] : outside;
  }
  const std::vector<Variant>& Registers() const noexcept { return registers_; }

 private:
  friend class Interpreter;

  // Reports [message], makes [reason] the last stop and finishes the context.
  void EndWithFault(QStopReason reason, std::string_view message);
  // A stack fault, unless one is already pending.
  void EndWithStackFault(std::string_view message);

  Variant stack_[StackTop + 1];
  std::vector<Variant> registers_;
  int32_t ip_ = 0;
  int32_t sp_ = 0;
  int32_t bp_ = 0;
  int32_t sleep_count_ = 0;
  int32_t context_id_ = 0;
  const QCodeBlock* code_block_ = nullptr;
  uint64_t budget_ = 0;
  QStopReason last_stop_ = QStopReason::NotRun;
};

// Runs the code attached to [context] from its IP until the code ends, SLEEP
// or WAIT hands control back, the budget runs out, or a value-operation error,
// a code fault or a stack fault is reported. Writes the trace line "QUARN DEBUG: executing <id> at <IP>
// stack <SP>" each time it starts. Floating-point faults (FloatingPointFault)
// and failures of hooks or external methods other than value-operation errors
// leave Run as exceptions.
void Run(QContext& context);

// The text GETC pushes; empty until a host sets it. Process-wide.
void SetInputText(std::string_view text);

}  // namespace quarn
