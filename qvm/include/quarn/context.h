#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/variant.h"

namespace quarn {

class Interpreter;
namespace detail {
struct ContextAccess;
}  // namespace detail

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
// hooks receive, the host's pointer, and the attached code block, which the
// context only refers to. A context is used by one thread at a time (any
// thread, one after the other); distinct contexts run on distinct threads at
// the same time, sharing blocks, routines and hooks. The values of a context
// belong to it: a String popped from it shares its text with the context's
// cells, so a host hands another thread a fresh copy (Variant::String).
class QContext {
 public:
  // The data stack of a context created without a size: 513 cells, 0 to 512.
  static constexpr int32_t kDefaultStackCells = 513;
  // The largest data stack a context may have: 16 Mi cells (256 MiB).
  static constexpr int32_t kMaxStackCells = 1 << 24;
  // The index of the highest cell of a default-sized stack. A context of
  // another size has its own: StackTopIndex().
  static constexpr int32_t StackTop = kDefaultStackCells - 1;

  // A context whose data stack has [stackCells] cells, all Empty, allocated
  // here once. A size below 1 is taken as 1 and one above kMaxStackCells as
  // kMaxStackCells; StackCells() tells the size in force.
  explicit QContext(int32_t stackCells = kDefaultStackCells);
  QContext(const QContext&) = delete;
  QContext& operator=(const QContext&) = delete;

  // Attaches [block] (nullptr detaches): SP and IP become -1, SleepCount 0,
  // and the register file holds DataSize Integer zeros. BP, ContextId, the
  // user data and the stack cells are kept. A block owned by a shared_ptr
  // (every cached block) is shared by the context until it attaches another
  // block or is destroyed; any other block must outlive its attachment.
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

  // A pointer of the host's, never read or freed by the VM (nullptr unless
  // set). A hook reaches it through CurrentContext()->UserData().
  void SetUserData(void* data) noexcept { user_data_ = data; }
  void* UserData() const noexcept { return user_data_; }

  // Limits each later Run to at most [maxInstructions] instructions; when the
  // budget runs out Run returns with the context suspended (LastStop() is
  // Budget) and the next Run goes on, with a fresh budget. 0 removes the
  // limit.
  void SetInstructionBudget(uint64_t maxInstructions) noexcept { budget_ = maxInstructions; }
  uint64_t InstructionBudget() const noexcept { return budget_; }
  // How much of the budget the last Run left unused (0 when it ran out, or
  // without a budget), so a host can carry one budget across the Runs of a
  // program that sleeps.
  uint64_t BudgetLeft() const noexcept { return budget_left_; }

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

  // The number of data stack cells, and the index of the highest one.
  int32_t StackCells() const noexcept { return stack_top_ + 1; }
  int32_t StackTopIndex() const noexcept { return stack_top_; }

  // Stack cell [index], 0 to StackTopIndex(); the top is StackCell(SP()). An
  // index outside the stack (SP() of an empty stack is -1) reads as Empty.
  const Variant& StackCell(int32_t index) const {
    static const Variant outside;
    return index >= 0 && index <= stack_top_ ? stack_[index] : outside;
  }
  const std::vector<Variant>& Registers() const noexcept { return registers_; }

 private:
  friend class Interpreter;
  friend struct detail::ContextAccess;

  // Reports [message], makes [reason] the last stop and finishes the context.
  void EndWithFault(QStopReason reason, std::string_view message);
  // A stack fault, unless one is already pending.
  void EndWithStackFault(std::string_view message);

  // The cells of a default-sized stack live in the context itself, so the
  // interpreter finds them at a fixed distance from it; other sizes are
  // allocated once, and stack_ points at whichever is in use.
  Variant default_cells_[kDefaultStackCells];
  std::unique_ptr<Variant[]> other_cells_;
  Variant* stack_ = default_cells_;
  int32_t stack_top_ = StackTop;  // index of the highest cell of stack_
  std::vector<Variant> registers_;
  int32_t ip_ = 0;
  int32_t sp_ = 0;
  int32_t bp_ = 0;
  int32_t sleep_count_ = 0;
  int32_t context_id_ = 0;
  const QCodeBlock* code_block_ = nullptr;
  std::shared_ptr<const QCodeBlock> block_share_;  // empty for a block nobody shares
  uint64_t budget_ = 0;
  uint64_t budget_left_ = 0;
  QStopReason last_stop_ = QStopReason::NotRun;
  void* user_data_ = nullptr;
  // This context's copy of the text GETC pushes, and the version of the
  // process-wide text it was made from: the String is shared only among
  // this context's cells, never with another thread.
  Variant input_text_;
  uint64_t input_version_ = 0;
  // Set when the exception being reported came out of an external method,
  // whose CALLE lies just below IP; cleared as each Run starts and by
  // SelectEntry and AttachCodeBlock.
  bool fault_in_external_ = false;
};

// Runs the code attached to [context] from its IP until the code ends, SLEEP
// or WAIT hands control back, the budget runs out, or a value-operation error,
// a code fault or a stack fault is reported. Each time it starts it calls the
// trace hook, whose default writes "QUARN DEBUG: executing <id> at <IP> stack
// <SP>" (hooks.h). Floating-point faults (FloatingPointFault) and failures of
// hooks or external methods other than value-operation errors leave Run as
// exceptions.
void Run(QContext& context);

// The context whose Run is making the current call on this thread (the
// innermost one when a hook runs another context), or whose Push or Pop is
// reporting its stack fault; nullptr otherwise, also during the reports of
// the loader and of RegisterExternal. Valid for the duration of the call: a
// hook, a native routine or a trace hook finds its context through it.
QContext* CurrentContext() noexcept;

// The text GETC pushes; empty until a host sets it. Process-wide: any thread
// may set it at any time, and each GETC pushes the whole old or new text.
void SetInputText(std::string_view text);

}  // namespace quarn
