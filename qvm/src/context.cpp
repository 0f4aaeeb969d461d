#include "quarn/context.h"

#include "current_context.h"
#include "hook_slots.h"
#include "positions.h"

namespace quarn {

namespace {
thread_local QContext* t_current_context = nullptr;
}  // namespace

namespace detail {
CurrentContextScope::CurrentContextScope(QContext* context) noexcept : previous_(t_current_context) {
  t_current_context = context;
}
CurrentContextScope::~CurrentContextScope() { t_current_context = previous_; }

void ReportWithoutContext(std::string_view message) {
  CurrentContextScope none(nullptr);
  ReportFatal(0, message);
}
}  // namespace detail

QContext* CurrentContext() noexcept { return t_current_context; }

QContext::QContext(int32_t stackCells)
    : stack_top_((stackCells < 1 ? 1 : stackCells > kMaxStackCells ? kMaxStackCells : stackCells) - 1) {
  if (stack_top_ != StackTop) {
    other_cells_ = std::make_unique<Variant[]>(static_cast<size_t>(stack_top_) + 1);
    stack_ = other_cells_.get();
  }
}

void QContext::AttachCodeBlock(const QCodeBlock* block) {
  sp_ = -1;
  ip_ = -1;
  code_block_ = block;
  block_share_ = block != nullptr ? block->weak_from_this().lock() : nullptr;
  sleep_count_ = 0;
  last_stop_ = QStopReason::NotRun;
  fault_in_external_ = false;
  registers_.clear();
  if (block != nullptr) registers_.assign(static_cast<size_t>(block->DataSize()), Variant::Integer(0));
}

int32_t QContext::FindSymbol(std::string_view name) const {
  if (code_block_ == nullptr) return -1;
  const QSymbol* symbol = code_block_->FindSymbol(name);
  return symbol ? symbol->Address : -1;
}

bool QContext::SelectEntry(std::string_view name) {
  if (code_block_ == nullptr) return false;
  int32_t address = FindSymbol(name);
  bool found = address >= 0;
  last_stop_ = QStopReason::NotRun;
  fault_in_external_ = false;
  if (found) {
    Push(Variant::Integer(ip_));
    if (last_stop_ == QStopReason::StackFault) return false;
  }
  ip_ = address;
  return found;
}

// Out of line and cold, so that Push and Pop stay small leaf functions.
[[gnu::cold, gnu::noinline]] void QContext::EndWithFault(QStopReason reason, std::string_view message) {
  // The hook sees the reason already, and IP where the fault happened.
  last_stop_ = reason;
  {
    detail::CurrentContextScope current(this);
    detail::ReportAt(*this, message);
  }
  if (code_block_ != nullptr) ip_ = code_block_->CodeSize();
}

[[gnu::cold, gnu::noinline]] void QContext::EndWithStackFault(std::string_view message) {
  // Once the stack has failed, the values that follow mean nothing: the stack
  // stays as the fault left it, and one report says all there is.
  if (last_stop_ == QStopReason::StackFault) return;
  EndWithFault(QStopReason::StackFault, message);
}

void QContext::Push(const Variant& value) {
  Variant copy(value);  // value may be the very cell about to be written
  if (sp_ >= stack_top_ || last_stop_ == QStopReason::StackFault) [[unlikely]] {
    EndWithStackFault("data stack overflow");
    return;
  }
  stack_[++sp_] = std::move(copy);
}

Variant QContext::Pop() {
  if (sp_ < 0 || last_stop_ == QStopReason::StackFault) [[unlikely]] {
    EndWithStackFault("data stack underflow");
    return Variant();
  }
  return stack_[sp_--];
}

bool QContext::IsFinished() const noexcept {
  return code_block_ == nullptr || ip_ < 0 || ip_ >= code_block_->CodeSize();
}

bool QContext::IsSuspended() const noexcept { return !IsFinished() && last_stop_ != QStopReason::NotRun; }

}  // namespace quarn
