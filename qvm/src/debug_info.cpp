#include "quarn/debug_info.h"

#include <string>

#include "hook_slots.h"
#include "positions.h"
#include "quarn/opcodes.h"

namespace quarn {

namespace {

constexpr int64_t kCallSize = 5;  // CALL and its int32 target

int32_t ReadTarget(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The return offset in stack cell [index] when it is one: an Integer just
// past a CALL instruction of the code; -1 otherwise.
int64_t ReturnOffsetIn(const QContext& context, int64_t index) {
  if (index < 0 || index > context.StackTopIndex()) return -1;
  const Variant& cell = context.StackCell(static_cast<int32_t>(index));
  if (cell.Kind() != VariantKind::Integer) return -1;
  const int64_t offset = cell.IntegerValue();
  const std::vector<uint8_t>& code = context.CodeBlock()->Code();
  if (offset < kCallSize || offset > int64_t(code.size())) return -1;
  return code[offset - kCallSize] == static_cast<uint8_t>(Opcode::CALL) ? offset : -1;
}

// Whether stack cell [index] holds a return offset of a CALL of [target].
bool ReturnsFromCallOf(const QContext& context, int64_t index, uint32_t target) {
  const int64_t offset = ReturnOffsetIn(context, index);
  return offset >= 0 && ReadTarget(context.CodeBlock()->Code().data() + offset - 4) == int64_t(target);
}

// "prog.q:12: in fact", "offset 40: in fact", "prog.q:12" or "offset 40".
std::string Describe(const QSourcePosition& position) {
  std::string text = position.Line != 0 ? position.File + ":" + std::to_string(position.Line)
                                        : "offset " + std::to_string(position.Offset);
  if (!position.Function.empty()) text.append(": in ").append(position.Function);
  return text;
}

}  // namespace

QSourcePosition SourcePositionOf(const QCodeBlock& block, int32_t offset) {
  QSourcePosition position;
  position.Offset = offset;
  if (const CodeDebugMap* map = block.DebugMap()) {
    CodePosition found = map->PositionOf(offset);
    position.File = std::string(found.File);
    position.Line = static_cast<int32_t>(found.Line);
    position.Function = std::string(found.Function);
  }
  return position;
}

std::vector<QSourcePosition> CallChain(const QContext& context, size_t maxFrames) {
  std::vector<QSourcePosition> chain;
  const QCodeBlock* block = context.CodeBlock();
  const int32_t at = detail::ContextAccess::FaultOffset(context);
  if (block == nullptr || maxFrames == 0 || at < 0 || at >= block->CodeSize()) return chain;
  chain.push_back(SourcePositionOf(*block, at));

  // Inside a function's frame, cell BP holds the caller's BP and BP - 1 the
  // return offset. Before the frame is made (PUSHBP, MSPBP) and after it is
  // taken down (POPBP ... RET), BP is still the caller's and the return
  // offset lies on top of the stack or below the saved BP; a return offset of
  // a CALL of the current function tells which.
  int64_t bp = context.BP();
  int64_t return_cell = bp - 1;
  bool own_frame = true;
  const CodeDebugMap* map = block->DebugMap();
  const CodeDebugMap::FunctionRange* function = map != nullptr ? map->FunctionAt(at) : nullptr;
  if (function != nullptr && !ReturnsFromCallOf(context, return_cell, function->Start)) {
    for (int64_t cell : {int64_t(context.SP()), int64_t(context.SP()) - 1}) {
      if (ReturnsFromCallOf(context, cell, function->Start)) {
        return_cell = cell;
        own_frame = false;
        break;
      }
    }
  }
  // Each caller's frame lies below the one it called, so BP goes down on
  // every step and the walk ends even on a stack of garbage.
  while (chain.size() < maxFrames) {
    const int64_t offset = ReturnOffsetIn(context, return_cell);
    if (offset < 0) break;
    chain.push_back(SourcePositionOf(*block, static_cast<int32_t>(offset - kCallSize)));
    if (own_frame) {
      const Variant& saved = context.StackCell(static_cast<int32_t>(bp));
      if (saved.Kind() != VariantKind::Integer || saved.IntegerValue() >= bp || saved.IntegerValue() < 1) break;
      bp = saved.IntegerValue();
    }
    own_frame = true;
    return_cell = bp - 1;
  }
  return chain;
}

std::string PositionedMessage(const QContext& context, std::string_view message) {
  const QCodeBlock* block = context.CodeBlock();
  if (block == nullptr || block->DebugMap() == nullptr) return std::string(message);
  const std::vector<QSourcePosition> chain = CallChain(context, kMaxReportedFrames + 1);
  if (chain.empty()) return std::string(message);
  std::string text = Describe(chain[0]);
  text.append(": ").append(message);
  for (size_t i = 1; i < chain.size() && i < kMaxReportedFrames; ++i) text.append("\n  called from ").append(Describe(chain[i]));
  if (chain.size() > kMaxReportedFrames) text.append("\n  ...");
  return text;
}

namespace detail {

void ReportAt(const QContext& context, std::string_view message) {
  const QCodeBlock* block = context.CodeBlock();
  if (block == nullptr || block->DebugMap() == nullptr) {
    ReportFatal(context.ContextId(), message);
    return;
  }
  ReportFatal(context.ContextId(), PositionedMessage(context, message));
}

}  // namespace detail
}  // namespace quarn
