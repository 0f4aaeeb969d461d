/*
 * Implements a fixed set of native routines that scripts can call, and registers them from one
 * table. Each routine reads its operands from an array of argument words, checks its domain, and
 * returns a typed result or throws through one shared helper. Most float routines run in double
 * and pass a common range check when narrowed to single. Registration starts the clock and then
 * walks the table, so the same rows serve both the listing and the registered code. The only state
 * that changes after start-up is the list of script arguments, which a mutex guards.
 */
#include "quarn/host_methods.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "quarn/variant.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// A String argument word: nullptr stands for the empty text.
std::string_view TextOf(const QArgWord& word) { return word.String != nullptr ? word.String : ""; }

// Never returns, so the code after a check may rely on the condition that was tested.
[[noreturn]] void Fail(const std::string& message) { throw VariantError(message); }

// A float result of finite arguments must be finite: NaN or an infinity there
// means the arguments lay outside the method's domain or range.
QNativeResult Real(std::string_view name, double result) {
  // The test comes after narrowing because a result can fit a double and not a float: exp(88) is
  // about 1.65e38 and passes, exp(89) is about 4.49e38, above the float limit of about 3.40e38,
  // and fails.
  const auto single = static_cast<float>(result);
  if (!std::isfinite(single)) Fail(std::string(name) + ": result out of range");
  return QNativeResult::FromSingle(single);
}

// Reads the Single field of each word, so it may be used only where the first [count] arguments
// are floats.
bool Finite(const QArgWord* args, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(args[i].Single)) return false;
  return true;
}

// One float -> float method of <cmath>: finite arguments give finite results
// or an error; NaN and infinities pass through as the C library answers.
QNativeResult Maths1(std::string_view name, const QArgWord* args, double (*function)(double)) {
  const double result = function(args[0].Single);
  // Infinite or NaN arguments skip the range check in Real: exp of an infinity returns infinity,
  // while exp(89) is an error.
  if (!Finite(args, 1)) return QNativeResult::FromSingle(static_cast<float>(result));
  return Real(name, result);
}

// Skips Maths1 so that scripts get the same bits as a host calling StandardCosine directly.
QNativeResult Cos(void*, const QArgWord* args, int32_t) {
  return QNativeResult::FromSingle(StandardCosine(args[0].Single));
}
// The lambda has no captures, so it converts to the plain function pointer Maths1 takes, and its
// double parameter picks one overload of std::sin. The routines below use the same pattern.
QNativeResult Sin(void*, const QArgWord* args, int32_t) {
  return Maths1("sin", args, [](double x) { return std::sin(x); });
}
QNativeResult Tan(void*, const QArgWord* args, int32_t) {
  return Maths1("tan", args, [](double x) { return std::tan(x); });
}
QNativeResult Atan(void*, const QArgWord* args, int32_t) {
  return Maths1("atan", args, [](double x) { return std::atan(x); });
}
QNativeResult Exp(void*, const QArgWord* args, int32_t) {
  return Maths1("exp", args, [](double x) { return std::exp(x); });
}
QNativeResult Floor(void*, const QArgWord* args, int32_t) {
  return Maths1("floor", args, [](double x) { return std::floor(x); });
}
QNativeResult Ceil(void*, const QArgWord* args, int32_t) {
  return Maths1("ceil", args, [](double x) { return std::ceil(x); });
}
QNativeResult Fabs(void*, const QArgWord* args, int32_t) {
  return Maths1("fabs", args, [](double x) { return std::fabs(x); });
}

QNativeResult Sqrt(void*, const QArgWord* args, int32_t) {
  // A NaN compares false here and goes on to Maths1, which returns NaN; negative infinity is
  // caught as negative. The test in Log treats NaN the same way.
  if (args[0].Single < 0.0f) Fail("sqrt of a negative number");
  return Maths1("sqrt", args, [](double x) { return std::sqrt(x); });
}

QNativeResult Log(void*, const QArgWord* args, int32_t) {
  if (args[0].Single <= 0.0f) Fail("log of a number that is not positive");
  return Maths1("log", args, [](double x) { return std::log(x); });
}

QNativeResult Pow(void*, const QArgWord* args, int32_t) {
  // Domain errors need no test of their own: with finite arguments, pow(0, -1) gives infinity and
  // pow(-8, 0.5) gives NaN, and Real rejects both.
  const double result = std::pow(static_cast<double>(args[0].Single), static_cast<double>(args[1].Single));
  if (!Finite(args, 2)) return QNativeResult::FromSingle(static_cast<float>(result));
  return Real("pow", result);
}

QNativeResult Abs(void*, const QArgWord* args, int32_t) {
  const int32_t x = args[0].Integer;
  // Negating this value would overflow, as the largest int is 2147483647.
  if (x == INT32_MIN) Fail("abs of -2147483648 is not an int");
  return QNativeResult::FromInteger(x < 0 ? -x : x);
}

// Integer division truncates toward zero and the remainder takes the sign of
// the dividend, as in C: div(a, b) * b + mod(a, b) == a.
QNativeResult Div(void*, const QArgWord* args, int32_t) {
  const int32_t a = args[0].Integer;
  const int32_t b = args[1].Integer;
  if (b == 0) Fail("integer division by zero");
  // The quotient would be 2147483648, one above the largest int; in C++ that division is undefined
  // and can trap. Example of an ordinary case: div(-7, 2) is -3 and mod(-7, 2) is -1, and -3 * 2 +
  // -1 is -7.
  if (a == INT32_MIN && b == -1) Fail("div of -2147483648 by -1 is not an int");
  return QNativeResult::FromInteger(a / b);
}

QNativeResult Mod(void*, const QArgWord* args, int32_t) {
  const int32_t a = args[0].Integer;
  const int32_t b = args[1].Integer;
  if (b == 0) Fail("remainder by zero");
  // Any number divided by -1 leaves 0. Answering that directly avoids INT32_MIN % -1, which is
  // undefined although the remainder is plainly 0.
  return QNativeResult::FromInteger(b == -1 ? 0 : a % b);
}

QNativeResult Strlen(void*, const QArgWord* args, int32_t) {
  return QNativeResult::FromInteger(static_cast<int32_t>(TextOf(args[0]).size()));
}

// substr(s, start, count): bytes are counted from 0, and the range must lie
// inside s; an empty range (count 0, or start at the end) gives "".
QNativeResult Substr(void*, const QArgWord* args, int32_t) {
  const std::string_view text = TextOf(args[0]);
  // Widened to 64 bits so that start + count cannot overflow: 2147483647 + 1 stays positive and is
  // refused. For "abcde", range 3, 2 ends at 5 and gives "de"; 3, 3 ends at 6 and fails.
  const int64_t start = args[1].Integer;
  const int64_t count = args[2].Integer;
  const auto size = static_cast<int64_t>(text.size());
  if (start < 0 || count < 0 || start + count > size)
    Fail("substr range " + std::to_string(start) + ", " + std::to_string(count) + " outside a text of " +
         std::to_string(size) + " bytes");
  return QNativeResult::FromString(std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(count))));
}

// A code 0 would end the text wherever it is passed to a host as a word.
QNativeResult Chr(void*, const QArgWord* args, int32_t) {
  const int32_t code = args[0].Integer;
  if (code < 1 || code > 255) Fail("chr of " + std::to_string(code) + ": codes are 1 to 255");
  return QNativeResult::FromString(std::string(1, static_cast<char>(code)));
}

QNativeResult Ord(void*, const QArgWord* args, int32_t) {
  const std::string_view text = TextOf(args[0]);
  if (text.empty()) Fail("ord of the empty text");
  // Through unsigned char, a byte above 127 gives 128 to 255 rather than a negative number, which
  // makes this the inverse of Chr.
  return QNativeResult::FromInteger(static_cast<unsigned char>(text[0]));
}

// Text to number by the machine's own reading of numbers (CastTo), so a
// script's toint agrees with every other conversion of text.
QNativeResult ToInt(void*, const QArgWord* args, int32_t) {
  return QNativeResult::FromInteger(CastTo(Variant::String(TextOf(args[0])), VariantKind::Integer).IntegerValue());
}

QNativeResult ToFloat(void*, const QArgWord* args, int32_t) {
  return QNativeResult::FromSingle(CastTo(Variant::String(TextOf(args[0])), VariantKind::Single).SingleValue());
}

// The first call fixes the start time; C++ initialises a local static once even when threads race
// to it.
Clock::time_point ClockStart() {
  static const Clock::time_point start = Clock::now();
  return start;
}

QNativeResult ClockMs(void*, const QArgWord*, int32_t) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ClockStart()).count();
  // The mask keeps the result from going negative: after 2147483647 ms, about 24.8 days, the count
  // starts again at 0.
  return QNativeResult::FromInteger(static_cast<int32_t>(elapsed & INT32_MAX));
}

// One list for the whole process, shared by all contexts. Values may be touched only with Lock
// held.
struct ScriptArguments {
  std::mutex Lock;
  std::vector<std::string> Values;
};

// Built on first use, so a host may set arguments before any script runs, even during static
// initialisation.
ScriptArguments& Arguments() {
  static ScriptArguments arguments;
  return arguments;
}

QNativeResult Argc(void*, const QArgWord*, int32_t) {
  ScriptArguments& arguments = Arguments();
  std::lock_guard lock(arguments.Lock);
  return QNativeResult::FromInteger(static_cast<int32_t>(arguments.Values.size()));
}

QNativeResult Argv(void*, const QArgWord* args, int32_t) {
  ScriptArguments& arguments = Arguments();
  // Held until return, so the vector cannot be replaced between the bounds check and the read. If
  // Fail throws, the guard releases the lock.
  std::lock_guard lock(arguments.Lock);
  const int32_t index = args[0].Integer;
  const auto count = static_cast<int32_t>(arguments.Values.size());
  // With no arguments set, count is 0 and every index fails, including 0.
  if (index < 0 || index >= count)
    Fail("argv(" + std::to_string(index) + ") outside 0 to " + std::to_string(count - 1));
  return QNativeResult::FromString(arguments.Values[static_cast<size_t>(index)]);
}

// Short names for the signatures in the table: the result kind comes first, then the parameter
// kinds in order, so {S, {S, I, I}} is substr.
constexpr int32_t I = kKindInteger;
constexpr int32_t F = kKindSingle;
constexpr int32_t S = kKindString;

// The routines ignore the argument count and read fixed fields of args, so each row's signature
// must match both its declaration and the fields its routine reads. A new method needs only its
// routine and a row here.
const std::vector<QStandardMethod>& MethodTable() {
  static const std::vector<QStandardMethod> table = {
      {"sin", "float sin(float x);", "sine of x in radians", Sin, {F, {F}}},
      {"cos", "float cos(float x);", "cosine of x in radians (the cos of qvmrun)", Cos, {F, {F}}},
      {"tan", "float tan(float x);", "tangent of x in radians", Tan, {F, {F}}},
      {"atan", "float atan(float x);", "arc tangent of x, in radians", Atan, {F, {F}}},
      {"sqrt", "float sqrt(float x);", "square root; error for x < 0", Sqrt, {F, {F}}},
      {"pow",
       "float pow(float x, float y);",
       "x to the power y; error when the result is out of range",
       Pow,
       {F, {F, F}}},
      {"exp", "float exp(float x);", "e to the power x; error when the result is out of range", Exp, {F, {F}}},
      {"log", "float log(float x);", "natural logarithm; error for x =< 0", Log, {F, {F}}},
      {"floor", "float floor(float x);", "largest whole number not above x", Floor, {F, {F}}},
      {"ceil", "float ceil(float x);", "smallest whole number not below x", Ceil, {F, {F}}},
      {"fabs", "float fabs(float x);", "absolute value of a float", Fabs, {F, {F}}},
      {"abs", "int abs(int x);", "absolute value of an int; error for -2147483648", Abs, {I, {I}}},
      {"div", "int div(int a, int b);", "a / b truncated toward zero; error for b = 0", Div, {I, {I, I}}},
      {"mod", "int mod(int a, int b);", "remainder of div, with the sign of a; error for b = 0", Mod, {I, {I, I}}},
      {"strlen", "int strlen(string s);", "number of bytes of s", Strlen, {I, {S}}},
      {"substr",
       "string substr(string s, int start, int count);",
       "count bytes of s from byte start (0 is the first); error when they are not all inside s",
       Substr,
       {S, {S, I, I}}},
      {"chr", "string chr(int code);", "the one-byte text of code 1 to 255", Chr, {S, {I}}},
      {"ord", "int ord(string s);", "code of the first byte of s; error for the empty text", Ord, {I, {S}}},
      {"toint",
       "int toint(string s);",
       "s read as a number, rounded to an int; error when it is none",
       ToInt,
       {I, {S}}},
      {"tofloat", "float tofloat(string s);", "s read as a number; error when it is none", ToFloat, {F, {S}}},
      {"clock", "int clock();", "milliseconds since the host registered the methods", ClockMs, {I, {}}},
      {"argc", "int argc();", "number of script arguments, the script's own name included", Argc, {I, {}}},
      {"argv", "string argv(int i);", "script argument i; argv(0) is the script's name", Argv, {S, {I}}},
  };
  return table;
}

}  // namespace

// The span points into a static table that is never changed, so callers may keep it while the
// program runs.
std::span<const QStandardMethod> StandardMethods() { return MethodTable(); }

bool RegisterStandardMethods() {
  // Comes before registration so that no script can call "clock" before its zero point is set.
  ClockStart();
  bool all = true;
  for (const QStandardMethod& method : MethodTable())
    if (!RegisterExternal(method.Name, nullptr, method.Code, method.Signature)) all = false;
  return all;
}

void SetScriptArguments(std::vector<std::string> arguments) {
  ScriptArguments& shared = Arguments();
  std::lock_guard lock(shared.Lock);
  // Replaces the whole list, and an empty vector clears it; nothing is appended to earlier
  // arguments.
  shared.Values = std::move(arguments);
}

}  // namespace quarn
