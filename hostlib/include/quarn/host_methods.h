#pragma once

// The standard host methods: the maths, text, integer and clock routines a
// script needs for ordinary work, offered by any host through one call. Each
// is an ordinary external method (quarn/externals.h); a script declares the
// ones it uses as functions without a body, exactly as listed in
// StandardMethods(), for example
//
//   int mod(int a, int b);
//   void main() { do mod(17, 5); }
//
// Floats are single precision, like every float a script passes to a host.
// A call the method cannot answer (a division by zero, a substring outside
// its text, the square root of a negative number) throws VariantError, which
// the interpreter reports as "stack error: <message>" and which ends the run.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/externals.h"

namespace quarn {

// One standard method: the name it is registered under, its declaration in
// Quarn, and what it does, in one line.
struct QStandardMethod {
  std::string_view Name;
  std::string_view Declaration;
  std::string_view Summary;
  QNativeRoutine Code;
  QSignature Signature;
};

// Every standard method, in the order they are documented.
std::span<const QStandardMethod> StandardMethods();

// Registers every standard method for every context. True when all of them
// were registered; false when a name was registered already (the earlier
// method stays, the others are still registered). May be called from any
// thread, any number of times. The clock of "clock" starts at the first call.
bool RegisterStandardMethods();

// The arguments "argc" and "argv" hand to scripts; argv(0) is, as in C, the
// program's own name. Empty until a host sets them; any thread may set them
// at any time.
void SetScriptArguments(std::vector<std::string> arguments);

// The cosine both "cos" and qvmrun offer: the extended-precision cosine of
// [x] in radians, rounded to single precision. A finite x of magnitude 2^63
// or more gives 0; an infinite or NaN x gives NaN.
float StandardCosine(float x);

}  // namespace quarn
