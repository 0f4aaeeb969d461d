#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The copies and moves of a cell are a few instructions on its hot paths
// (the interpreter's loop is one large function, where the compiler would
// otherwise stop inlining them).
#if defined(__GNUC__) || defined(__clang__)
#define QUARN_CELL_INLINE [[gnu::always_inline]] inline
#else
#define QUARN_CELL_INLINE inline
#endif

namespace quarn {

// Kind codes of a Variant. The numbers are part of the external-method
// interface: a QSignature names result and parameter kinds by them.
enum class VariantKind : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 3,
  Single = 4,
  Double = 5,
  Boolean = 11,
  String = 256,
};

// Immutable, reference-counted byte string shared by Variant copies. The
// count is not atomic: a Variant and its copies belong to one thread at a time.
struct VariantString {
  int32_t RefCount;
  uint32_t Size;
  char Bytes[1];  // Size bytes follow, then a 0 byte.

  static VariantString* Make(const char* data, size_t size) {
    VariantString* rep = Allocate(size);
    if (size != 0) std::memcpy(rep->Bytes, data, size);
    return rep;
  }
  // A string of [size] bytes still to be filled in, with its closing 0 byte.
  static VariantString* Allocate(size_t size) {
    if (size > UINT32_MAX - 64) throw std::length_error("string too long");
    void* memory = ::operator new(offsetof(VariantString, Bytes) + size + 1);
    auto* rep = static_cast<VariantString*>(memory);
    rep->RefCount = 1;
    rep->Size = static_cast<uint32_t>(size);
    rep->Bytes[size] = '\0';
    return rep;
  }
  void Retain() noexcept { ++RefCount; }
  void Release() noexcept {
    if (--RefCount == 0) ::operator delete(this);
  }
};

// The VM's dynamically typed value cell: a tag and an 8-byte payload, 16
// bytes in all. Only the String kind touches the heap; copying any other kind
// is a plain copy of the cell.
class Variant {
 public:
  Variant() noexcept : tag_(TagOf(VariantKind::Empty)) { payload_.Bits = 0; }

  static Variant Null() noexcept { return Variant(VariantKind::Null); }
  static Variant Integer(int32_t value) noexcept { return Variant(VariantKind::Integer, PayloadBits(value)); }
  static Variant Single(float value) noexcept { return Variant(VariantKind::Single, PayloadBits(value)); }
  static Variant Double(double value) noexcept { return Variant(VariantKind::Double, PayloadBits(value)); }
  // true is stored as -1, false as 0, as the 16-bit Boolean of the VM.
  static Variant Boolean(bool value) noexcept {
    return Variant(VariantKind::Boolean, PayloadBits(value ? int16_t(-1) : int16_t(0)));
  }
  // The string is made before the cell, so a failed allocation leaves no
  // half-built String cell behind.
  static Variant String(std::string_view text) {
    return Adopt(VariantString::Make(text.data(), text.size()));
  }
  // The String of [left] followed by [right], built in one allocation.
  static Variant StringConcat(std::string_view left, std::string_view right) {
    VariantString* rep = VariantString::Allocate(left.size() + right.size());
    if (!left.empty()) std::memcpy(rep->Bytes, left.data(), left.size());
    if (!right.empty()) std::memcpy(rep->Bytes + left.size(), right.data(), right.size());
    return Adopt(rep);
  }

  QUARN_CELL_INLINE Variant(const Variant& other) noexcept : tag_(other.tag_), payload_(other.payload_) {
    if (tag_ == kStringTag) payload_.Str->Retain();
  }
  QUARN_CELL_INLINE Variant(Variant&& other) noexcept : tag_(other.tag_), payload_(other.payload_) {
    other.tag_ = TagOf(VariantKind::Empty);
  }
  QUARN_CELL_INLINE Variant& operator=(const Variant& other) noexcept {
    if (other.tag_ == kStringTag) other.payload_.Str->Retain();
    if (tag_ == kStringTag) payload_.Str->Release();
    tag_ = other.tag_;
    payload_ = other.payload_;
    return *this;
  }
  QUARN_CELL_INLINE Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      if (tag_ == kStringTag) payload_.Str->Release();
      tag_ = other.tag_;
      payload_ = other.payload_;
      other.tag_ = TagOf(VariantKind::Empty);
    }
    return *this;
  }
  QUARN_CELL_INLINE ~Variant() {
    if (tag_ == kStringTag) payload_.Str->Release();
  }

  VariantKind Kind() const noexcept { return static_cast<VariantKind>(tag_); }
  int32_t KindCode() const noexcept { return static_cast<int32_t>(tag_); }
  bool IsString() const noexcept { return tag_ == kStringTag; }

  // Raw payload readers; each is valid only for its own kind.
  int32_t IntegerValue() const noexcept { return payload_.Int; }
  float SingleValue() const noexcept { return payload_.Single; }
  double DoubleValue() const noexcept { return payload_.Double; }
  int16_t BooleanValue() const noexcept { return payload_.Bool; }
  std::string_view StringValue() const noexcept {
    return std::string_view(payload_.Str->Bytes, payload_.Str->Size);
  }
  // The String's bytes followed by a 0 byte; stays valid while this cell lives.
  const char* StringCStr() const noexcept { return payload_.Str->Bytes; }

 private:
  // The interpreter's raw cell writes (qvm/src/cell_access.h).
  friend struct CellAccess;

  explicit Variant(VariantKind kind) noexcept : tag_(TagOf(kind)) { payload_.Bits = 0; }
  Variant(VariantKind kind, uint64_t bits) noexcept : tag_(TagOf(kind)) { payload_.Bits = bits; }

  // The payload of a small value as one 64-bit word laid out as the union
  // member would be, so a cell is built with one store: a narrow store
  // followed by a full-width copy of the payload stalls store forwarding.
  template <class T>
  static uint64_t PayloadBits(T value) noexcept {
    using Raw = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    uint64_t bits = std::bit_cast<Raw>(value);
    if constexpr (std::endian::native == std::endian::big) bits <<= 64 - 8 * sizeof(T);
    return bits;
  }
  static Variant Adopt(VariantString* rep) noexcept {
    Variant v(VariantKind::String);
    v.payload_.Str = rep;
    return v;
  }

  // The kind widened to a full word, so that a cell is written with two
  // plain word stores and its kind tested with one compare.
  static constexpr uint64_t TagOf(VariantKind kind) noexcept { return static_cast<uint64_t>(kind); }
  static constexpr uint64_t kStringTag = static_cast<uint64_t>(VariantKind::String);

  uint64_t tag_;
  union Payload {
    uint64_t Bits;
    int32_t Int;
    float Single;
    double Double;
    int16_t Bool;
    VariantString* Str;
  } payload_;
};

static_assert(sizeof(Variant) <= 16, "the value cell must stay within 16 bytes");

// Key equality of the hash tables: the same kind and the same value; two
// Strings are equal when their bytes are identical. Values of different kinds
// are never equal keys, with no conversion tried; floats compare by value, so
// 0.0 and -0.0 are one key and a NaN key is never found again.
bool SameKey(const Variant& a, const Variant& b) noexcept;

// ---------------------------------------------------------------------------
// Conversions between kinds, independent of the process locale.

// A value-operation error: a failed conversion ("Invalid variant type
// conversion") or an operand of the error class ("Invalid variant operation").
// The interpreter catches these and reports them as "stack error: " + what().
class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A floating-point fault ("Floating point division by zero", "Invalid
// floating point operation", "Floating point overflow"). It is not a
// value-operation error: it leaves Run and reaches the host.
class FloatingPointFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidConversion = "Invalid variant type conversion";
inline constexpr const char* kInvalidOperation = "Invalid variant operation";

// Int(v): v as a signed 32-bit integer (floats rounded to nearest, ties to
// even; an out-of-range float is a FloatingPointFault "Invalid floating point
// operation"; Null or non-numeric text is a VariantError).
int32_t ToInt(const Variant& v);

// text(v): v as text. An Integer in decimal; a Single or Double as
// FormatSingle or FormatDouble give it; a Boolean as "true" or "false"; Empty
// as the empty text. Null has no text (VariantError).
std::string ToText(const Variant& v);

// v as a String cell; a String is returned as a shared copy without new text.
Variant ToStringVariant(const Variant& v);

// v as a truth value: non-zero numbers are true, Empty is false. A text is
// "true" or "false" in any letter case, or else a number; anything else, and
// Null, is a VariantError.
bool ToTruth(const Variant& v);

// v as a number for real-class arithmetic (Boolean -1.0 or 0.0, text read as
// a number, Empty 0); VariantError when it has no numeric reading.
long double ToReal(const Variant& v);

// v cast to the given kind (ITOF, FTOI, FTOS and external-method arguments).
// Unlike Int(v), a float out of the Integer range is a VariantError here, as
// is a value beyond the Single range cast to Single. Casting to Empty gives
// Empty; Null and unknown targets are VariantErrors.
Variant CastTo(const Variant& v, VariantKind kind);

// Text forms of floats: Single with up to 7, Double with up to 15 significant
// digits, trailing zeros dropped, "." as the decimal separator; scientific
// ("1E20", "1.5E-7") when the decimal exponent is beyond the plain range
// (see FormatReal in quarn/number_text.h). Single 1.0 is "1".
std::string FormatSingle(float value);
std::string FormatDouble(double value);

// Reads a whole text as a number: blanks (space, tab) around it, an optional
// sign, digits with an optional "." fraction (".5" and "5." count), an
// optional exponent "e"/"E" with optional sign. No "nan", "inf", hex or
// thousands separators. A magnitude below the long double range reads as 0;
// one above it, like any other text, gives false.
bool ParseNumber(std::string_view text, long double& value);

}  // namespace quarn
