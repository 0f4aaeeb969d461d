#pragma once

#include "quarn/variant.h"

namespace quarn {

// Cell writes for the interpreter's fast paths, which have just checked the
// kinds involved: a value known not to be a String is copied without the
// reference-count tests of Variant's assignment.
struct CellAccess {
  // [cell] := [value], where [value] is not a String. Whatever [cell] held
  // before is released.
  static void Overwrite(Variant& cell, const Variant& value) noexcept {
    if (cell.tag_ == Variant::kStringTag) cell.payload_.Str->Release();
    cell.tag_ = value.tag_;
    cell.payload_ = value.payload_;
  }
};

}  // namespace quarn
