#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/variant.h"

namespace quarn {

class QContext;

// Kinds of a signature, by their Variant kind codes.
inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindInteger = 3;
inline constexpr int32_t kKindSingle = 4;
inline constexpr int32_t kKindBoolean = 11;
inline constexpr int32_t kKindString = 256;

// Result kind (0 none, 3 Integer, 4 Single, 256 String) and parameter kinds
// (3 Integer, 4 Single, 11 Boolean, 256 String), first parameter first. The
// String result goes beyond the original three kinds, so a host can offer text
// functions (a substring, a number as text); a script declares them with the
// result type string.
struct QSignature {
  int32_t ResultType = kKindNone;
  std::vector<int32_t> ParamTypes;
};

// One argument of a native routine, converted to its parameter's kind.
union QArgWord {
  int32_t Integer;     // kind 3
  float Single;        // kind 4
  uint32_t Boolean;    // kind 11: 65535 for true, 0 for false
  const char* String;  // kind 256: the bytes and a 0 byte; nullptr for the
                       // empty text. Valid until the routine returns.
};

// What a native routine hands back: the field of the signature's result
// kind is read, the others are ignored. A text is made into the VM's String
// cell once, here, so a number result carries no text to build and free.
struct QNativeResult {
  int32_t Integer = 0;
  float Single = 0.0f;
  Variant Text;  // kind 256: any bytes, the empty text included; Empty reads as ""

  static QNativeResult None() { return {}; }
  static QNativeResult FromInteger(int32_t value) { return {value, 0.0f, {}}; }
  static QNativeResult FromSingle(float value) { return {0, value, {}}; }
  static QNativeResult FromString(std::string_view text) { return {0, 0.0f, Variant::String(text)}; }
};

// A host routine. [owner] is the receiver given at registration (nullptr for
// a plain routine); [args] holds one word per parameter, first parameter
// first, [count] of them. A routine may throw: VariantError is reported as a
// value-operation error, anything else leaves Run.
using QNativeRoutine = QNativeResult (*)(void* owner, const QArgWord* args, int32_t count);

// Registers a host routine under [name] for every context. The first
// registration of a name wins: a later one is dropped silently and gives
// false. A parameter kind other than 3, 4, 11 or 256, or a result kind other
// than 0, 3, 4 or 256, is refused with a fatal-hook report (context id 0) and
// gives false. [code] may be nullptr: calls then do nothing.
bool RegisterExternal(std::string_view name, void* owner, QNativeRoutine code, const QSignature& signature);

// Performs one call on [context]'s stack: pops the arguments last first,
// converts each to its parameter's kind, calls [code] and pushes the result
// when the signature has one. The interpreter calls it for CALLE. When the
// stack runs out of arguments, the stack fault is reported once (see
// QContext::Pop) and [code] is not called.
void CallExternal(QContext& context, void* owner, QNativeRoutine code, const QSignature& signature);

}  // namespace quarn
