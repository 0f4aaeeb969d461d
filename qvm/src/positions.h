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
};

// Reports [message] of [context] through the fatal-error hook with the
// context's id, worded with the position and the calls in progress when the
// block has a debug map (PositionedMessage), else exactly as given.
void ReportAt(const QContext& context, std::string_view message);

}  // namespace quarn::detail
