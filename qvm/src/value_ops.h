#pragma once

#include "quarn/variant.h"

namespace quarn {

// Two-operand value semantics of the interpreter. Each picks the class of
// the operation from the operand kinds (null, integer, real, string,
// boolean; an Empty operand is the error class and throws VariantError
// "Invalid variant operation"). Failed conversions throw VariantError;
// floating-point faults throw FloatingPointFault.
Variant ValueAdd(const Variant& a, const Variant& b);
Variant ValueSub(const Variant& a, const Variant& b);
Variant ValueMul(const Variant& a, const Variant& b);
Variant ValueDiv(const Variant& a, const Variant& b);
Variant ValueAnd(const Variant& a, const Variant& b);
Variant ValueOr(const Variant& a, const Variant& b);

// Orders a against b for LT, GT, LTE, GTE and EQ: negative, 0 or positive.
int ValueCompare(const Variant& a, const Variant& b);

}  // namespace quarn
