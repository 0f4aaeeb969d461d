#pragma once

#include <cstdint>
#include <string_view>

#include "quarn/context.h"

namespace quarn::detail {

// What the report paths need of a context beyond its public face.
struct ContextAccess {
  static void MarkFaultInExternal(QContext& context) noexcept { context.fault_in_external_ = true; }
  static void ClearFaultInExternal(QContext& context) noexcept { context.fault_in_external_ = false; }
  // The offset a report is about: IP, or the last byte of the CALLE below IP
  // when an exception came out of an external method (a conversion of its
  // arguments, or the routine itself).
  static int32_t FaultOffset(const QContext& context) noexcept {
    return context.fault_in_external_ ? context.ip_ - 1 : context.ip_;
  }
  // Pop and Push for a call's arguments and result without a call each:
  // the popped cell keeps its value above the top, as after Pop; nullptr
  // where Pop or Push would report a stack fault, which the caller then
  // leaves to them.
  static const Variant* PopCell(QContext& context) noexcept {
    if (context.sp_ < 0 || context.last_stop_ == QStopReason::StackFault) [[unlikely]] return nullptr;
    return &context.stack_[context.sp_--];
  }
  static Variant* PushCell(QContext& context) noexcept {
    if (context.sp_ >= context.stack_top_ || context.last_stop_ == QStopReason::StackFault) [[unlikely]] return nullptr;
    return &context.stack_[++context.sp_];
  }
};

// Reports [message] of [context] through the fatal-error hook with the
// context's id, worded with the position and the calls in progress when the
// block has a debug map (PositionedMessage), else exactly as given.
void ReportAt(const QContext& context, std::string_view message);

}  // namespace quarn::detail
