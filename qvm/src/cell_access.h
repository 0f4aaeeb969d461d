#pragma once

#include <cstdint>

#include "quarn/variant.h"

namespace quarn {

// The kind tag and payload word of a cell that holds no String, kept in
// registers by the interpreter's fast paths.
struct RawCell {
  uint64_t Tag;
  uint64_t Bits;
};

// Cell access for the interpreter's fast paths, which have just checked the
// kinds involved, so that a number is read and written as two plain words
// without the reference-count tests of Variant's assignment.
struct CellAccess {
  // The words of [value], which is not a String.
  static RawCell Read(const Variant& value) noexcept { return {value.tag_, value.payload_.Bits}; }
  static RawCell Integer(int32_t value) noexcept { return Read(Variant::Integer(value)); }
  static RawCell Double(double value) noexcept { return Read(Variant::Double(value)); }
  static RawCell Boolean(bool value) noexcept { return Read(Variant::Boolean(value)); }

  // [cell] := [value]; whatever [cell] held before is released.
  static void Write(Variant& cell, RawCell value) noexcept {
    if (cell.tag_ == Variant::kStringTag) cell.payload_.Str->Release();
    cell.tag_ = value.Tag;
    cell.payload_.Bits = value.Bits;
  }
  // [cell] := [value], where [cell] holds no String, so nothing is released.
  static void Replace(Variant& cell, RawCell value) noexcept {
    cell.tag_ = value.Tag;
    cell.payload_.Bits = value.Bits;
  }
  // [cell] := [value], where [value] is not a String.
  static void Overwrite(Variant& cell, const Variant& value) noexcept { Write(cell, Read(value)); }
};

}  // namespace quarn
