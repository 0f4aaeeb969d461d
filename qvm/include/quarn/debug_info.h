#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/context.h"

namespace quarn {

// Source positions of running code, from the debug map of the code block
// (code_block.h: DebugMap()). Without a map only the offsets are known.
// Everything here only reads the block and the context, so a host may call
// it from a hook, a routine or after Run, on the context's thread.

// Where a code offset comes from.
struct QSourcePosition {
  int32_t Offset = -1;   // the code offset
  std::string File;      // empty when no source line is known
  int32_t Line = 0;      // 0 when no source line is known
  std::string Function;  // empty when the map puts the offset in no function
};

// The most frames a report shows, the failing instruction's included; a
// longer chain ends in "  ...".
inline constexpr size_t kMaxReportedFrames = 20;

// The position of code offset [offset] of [block].
QSourcePosition SourcePositionOf(const QCodeBlock& block, int32_t offset);

// The calls in progress in [context], innermost first: the instruction the
// last report or exception is about (IP; the CALLE itself when the failure
// came from inside an external method), then the CALL of each caller, found
// by following the saved base pointers and return offsets on the data stack.
// At most [maxFrames]; empty without a block or when IP is outside the code.
// Any stack contents are safe: a cell that is no return offset of a CALL, or
// a saved base pointer that does not lead down the stack, ends the chain.
// While an external method runs, IP is already past its CALLE, so a routine
// that asks finds the instruction after the CALLE first.
std::vector<QSourcePosition> CallChain(const QContext& context, size_t maxFrames = kMaxReportedFrames);

// [message] as the VM words its reports for [context]: unchanged when the
// block has no debug map or IP is outside the code; otherwise
//   prog.q:12: in fact: <message>
//     called from prog.q:20: in main
// with one "called from" line for each caller, at most kMaxReportedFrames
// lines in all, then "  ..." when the chain goes on. A frame without a line
// shows its offset ("offset 40: in fact"), one outside every function no
// "in" part. The fatal-error hook gets its reports of running code in this
// form; a host gives it the message of an exception that left Run.
std::string PositionedMessage(const QContext& context, std::string_view message);

}  // namespace quarn
