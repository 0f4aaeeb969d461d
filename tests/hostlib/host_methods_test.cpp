/*
 * Runs the standard host methods on the virtual machine and checks either the single value a call
 * leaves on the stack or the report that stops the run. Rows built by Ok and Fails all go through
 * one parameterized body, which turns a row into a short program of pushes ended by CALLE.
 * Separate tests cover the script arguments, the clock, the declarations set against the
 * registered signatures, and the cosine shared with QMath. A method must be registered before a
 * program calls it, so each test that runs one registers first or relies on its suite having done
 * so.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "qmath.h"
#include "quarn/host_methods.h"
#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;
using Arg = std::variant<int32_t, float, std::string>;

// One call as a script makes it: the arguments pushed first to last, then
// CALLE. [Result] is the text of the value left on the stack and [Kind] its
// kind, or, for a call that fails, [Error] is the report that ends the run.
struct Call {
  const char* Name;
  std::vector<Arg> Args;
  std::string Result;
  // Stays Empty in rows made by Fails, where the test body returns before it looks at the kind.
  VariantKind Kind = VariantKind::Empty;
  // Empty means that the call must succeed; the test body picks its branch by this field alone.
  std::string Error;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a row in its
// messages, so it must stay in the namespace of Call. A row then reads as substr(hello, 1, 3),
// with texts unquoted.
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.Name << "(";
  for (size_t i = 0; i < call.Args.size(); ++i) {
    if (i) *out << ", ";
    std::visit([&](const auto& value) { *out << value; }, call.Args[i]);
  }
  *out << ")";
}

constexpr VariantKind kI = VariantKind::Integer;
constexpr VariantKind kF = VariantKind::Single;
constexpr VariantKind kS = VariantKind::String;

Call Ok(const char* name, std::vector<Arg> args, std::string result, VariantKind kind) {
  return Call{name, std::move(args), std::move(result), kind, ""};
}
// Adds the prefix shared by the reports, so a row gives only the method's own words: "remainder by
// zero" is compared as "stack error: remainder by zero".
Call Fails(const char* name, std::vector<Arg> args, std::string error) {
  return Call{name, std::move(args), "", VariantKind::Empty, "stack error: " + std::move(error)};
}

class StandardMethodsTest : public VmTest, public ::testing::WithParamInterface<Call> {
 protected:
  // GoogleTest treats each instantiation below as a suite of its own, so this runs once for each
  // of them. That works because registering again leaves the first registration in place.
  static void SetUpTestSuite() { RegisterStandardMethods(); }
};

TEST_P(StandardMethodsTest, AnswersAsDocumented) {
  const Call& call = GetParam();
  CodeBuilder code;
  for (const Arg& arg : call.Args) {
    // A variant holds one alternative at a time, so just one of these three tests succeeds and
    // each argument gives one push of its own kind.
    if (const auto* i = std::get_if<int32_t>(&arg)) code.Op(O::PUSHI, *i);
    if (const auto* f = std::get_if<float>(&arg)) code.PushF(*f);
    if (const auto* s = std::get_if<std::string>(&arg)) code.Op(O::PUSHS, *s);
  }
  code.Op(O::CALLE, call.Name);
  RunProgram(code);
  if (!call.Error.empty()) {
    // Comparing whole vectors also checks the count: a second report after the expected one would
    // fail the row.
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{call.Error});
    EXPECT_EQ(context.LastStop(), QStopReason::ValueError);
    return;
  }
  // The message is evaluated only if the expectation fails, which means the list has an element
  // and front() is valid.
  EXPECT_TRUE(Hooks().Fatal.empty()) << Hooks().Fatal.front();
  EXPECT_EQ(context.SP(), 1) << "the arguments are replaced by one result";
  // The kind is checked apart from the text because texts can coincide: sqrt(16) gives "4" as a
  // float, strlen(-123) gives "4" as an int.
  EXPECT_EQ(Top().Kind(), call.Kind);
  EXPECT_EQ(ToText(Top()), call.Result);
}

// Results are compared as printed text, so sqrt(2) has to read 1.414214. The range failures are
// values a float cannot hold: 10 to the 39th exceeds the largest float, about 3.4e38, and the
// square root of -8 is not a real number. The negative floor and ceil rows tell rounding down or
// up from plain truncation.
INSTANTIATE_TEST_SUITE_P(Maths, StandardMethodsTest, ::testing::Values(
    Ok("sin", {0.0f}, "0", kF),
    Ok("sin", {1.5707964f}, "1", kF),
    Ok("cos", {0.0f}, "1", kF),
    Ok("tan", {0.7853982f}, "1", kF),
    Ok("atan", {1.0f}, "0.7853982", kF),
    Ok("sqrt", {2.0f}, "1.414214", kF),
    Ok("sqrt", {int32_t{16}}, "4", kF),  // an int argument is converted
    Ok("sqrt", {0.0f}, "0", kF),
    Fails("sqrt", {-1.0f}, "sqrt of a negative number"),
    Ok("pow", {2.0f, 10.0f}, "1024", kF),
    Ok("pow", {2.0f, -1.0f}, "0.5", kF),
    Fails("pow", {10.0f, 39.0f}, "pow: result out of range"),
    Fails("pow", {-8.0f, 0.5f}, "pow: result out of range"),
    Ok("exp", {0.0f}, "1", kF),
    Fails("exp", {100.0f}, "exp: result out of range"),
    Ok("log", {1.0f}, "0", kF),
    Ok("log", {7.389056f}, "2", kF),
    Fails("log", {0.0f}, "log of a number that is not positive"),
    Fails("log", {-2.0f}, "log of a number that is not positive"),
    Ok("floor", {2.5f}, "2", kF),
    Ok("floor", {-2.5f}, "-3", kF),
    Ok("ceil", {2.25f}, "3", kF),
    Ok("ceil", {-2.25f}, "-2", kF),
    Ok("fabs", {-1.5f}, "1.5", kF)));

// The smallest int, -2147483648, has no positive counterpart, so abs of it and its division by -1
// must be reported, while its remainder by -1 is 0 and fits. The signs follow from truncation: -17
// is 5 times -3 with -2 left over, and 17 is -5 times -3 with 2 left over.
INSTANTIATE_TEST_SUITE_P(Integers, StandardMethodsTest, ::testing::Values(
    Ok("abs", {int32_t{-7}}, "7", kI),
    Ok("abs", {int32_t{7}}, "7", kI),
    Fails("abs", {std::numeric_limits<int32_t>::min()}, "abs of -2147483648 is not an int"),
    Ok("div", {int32_t{17}, int32_t{5}}, "3", kI),
    Ok("div", {int32_t{-17}, int32_t{5}}, "-3", kI),  // toward zero
    Ok("div", {7.0f, 2.0f}, "3", kI),                  // floats are rounded to ints first
    Fails("div", {int32_t{1}, int32_t{0}}, "integer division by zero"),
    Fails("div", {std::numeric_limits<int32_t>::min(), int32_t{-1}}, "div of -2147483648 by -1 is not an int"),
    Ok("mod", {int32_t{17}, int32_t{5}}, "2", kI),
    Ok("mod", {int32_t{-17}, int32_t{5}}, "-2", kI),  // the sign of the dividend
    Ok("mod", {int32_t{17}, int32_t{-5}}, "2", kI),
    Ok("mod", {std::numeric_limits<int32_t>::min(), int32_t{-1}}, "0", kI),
    Fails("mod", {int32_t{5}, int32_t{0}}, "remainder by zero")));

// The substr arguments are a start and a length: 1, 3 takes "ell". Start 5 with length 0 is
// allowed at the very end, but 3, 3 would need 6 of 5 bytes. The row with 2147483647 twice has a
// sum beyond 32 bits and must still be reported rather than wrap into range.
INSTANTIATE_TEST_SUITE_P(Texts, StandardMethodsTest, ::testing::Values(
    Ok("strlen", {std::string("hello")}, "5", kI),
    Ok("strlen", {std::string("")}, "0", kI),
    Ok("strlen", {int32_t{-123}}, "4", kI),  // the text of the argument
    Ok("substr", {std::string("hello"), int32_t{1}, int32_t{3}}, "ell", kS),
    Ok("substr", {std::string("hello"), int32_t{0}, int32_t{5}}, "hello", kS),
    Ok("substr", {std::string("hello"), int32_t{5}, int32_t{0}}, "", kS),
    Ok("substr", {std::string(""), int32_t{0}, int32_t{0}}, "", kS),
    Fails("substr", {std::string("hello"), int32_t{3}, int32_t{3}}, "substr range 3, 3 outside a text of 5 bytes"),
    Fails("substr", {std::string("hello"), int32_t{-1}, int32_t{2}}, "substr range -1, 2 outside a text of 5 bytes"),
    Fails("substr", {std::string("hello"), int32_t{1}, int32_t{-1}}, "substr range 1, -1 outside a text of 5 bytes"),
    Fails("substr", {std::string("hello"), int32_t{2147483647}, int32_t{2147483647}},
          "substr range 2147483647, 2147483647 outside a text of 5 bytes"),
    Ok("chr", {int32_t{65}}, "A", kS),
    Ok("chr", {int32_t{9}}, "\t", kS),
    Fails("chr", {int32_t{0}}, "chr of 0: codes are 1 to 255"),
    Fails("chr", {int32_t{256}}, "chr of 256: codes are 1 to 255"),
    Ok("ord", {std::string("A")}, "65", kI),
    Fails("ord", {std::string("")}, "ord of the empty text"),
    Ok("toint", {std::string(" 42 ")}, "42", kI),
    Ok("toint", {std::string("-7")}, "-7", kI),
    Ok("toint", {std::string("2.5")}, "2", kI),  // rounded as every conversion to int is
    Fails("toint", {std::string("forty")}, "Invalid variant type conversion"),
    Fails("toint", {std::string("")}, "Invalid variant type conversion"),
    Ok("tofloat", {std::string("1.5E3")}, "1500", kF),
    Fails("tofloat", {std::string("1,5")}, "Invalid variant type conversion")));

TEST_F(VmTest, ArgcAndArgvHandOutTheScriptArguments) {
  RegisterStandardMethods();
  SetScriptArguments({"prog.q", "first", ""});
  // Nothing is popped between the calls, so the results stay side by side: argc in cell 1, argv(1)
  // in cell 2 and argv(2) in cell 3.
  RunProgram(CodeBuilder().Op(O::CALLE, "argc").Op(O::PUSHI, 1).Op(O::CALLE, "argv").Op(O::PUSHI, 2).Op(O::CALLE, "argv"));
  EXPECT_TRUE(Hooks().Fatal.empty());
  EXPECT_EQ(context.StackCell(1).IntegerValue(), 3);
  EXPECT_EQ(context.StackCell(2).StringValue(), "first");
  // The kind is checked too, so that an empty argument has to arrive as a string and not as an
  // empty cell.
  EXPECT_EQ(context.StackCell(3).Kind(), VariantKind::String);
  EXPECT_EQ(context.StackCell(3).StringValue(), "");
  // With three arguments the valid indexes are 0 to 2, so 3 is the first one past the end.
  RunProgram(CodeBuilder().Op(O::PUSHI, 3).Op(O::CALLE, "argv"));
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"stack error: argv(3) outside 0 to 2"});
  // The checks above are EXPECTs, which do not leave the test on failure, so this reset is reached
  // either way.
  SetScriptArguments({});
}

TEST_F(VmTest, TheClockCountsMillisecondsFromRegistration) {
  RegisterStandardMethods();
  RunProgram(CodeBuilder().Op(O::CALLE, "clock"));
  ASSERT_EQ(Top().Kind(), VariantKind::Integer);
  EXPECT_GE(Top().IntegerValue(), 0);
  // One hour, 3600000 milliseconds, is a wide limit: a slow run passes, while a count from some
  // much earlier moment does not.
  EXPECT_LT(Top().IntegerValue(), 60 * 60 * 1000);
}

// The declaration a script copies spells the name and the kinds the method is
// registered with, and a second registration changes nothing.
TEST(StandardMethodTable, DeclarationsSpellNamesAndSignatures) {
  auto typeName = [](int32_t kind) -> std::string {
    return kind == kKindInteger ? "int" : kind == kKindSingle ? "float" : kind == kKindString ? "string" : "?";
  };
  for (const QStandardMethod& method : StandardMethods()) {
    const std::string declaration(method.Declaration);
    // From here on, types collects the type words spelled in the declaration and expected those
    // derived from the signature. The result type is the word before the first space.
    std::string types = declaration.substr(0, declaration.find(' ')) + " " + std::string(method.Name) + "(";
    std::string expected = typeName(method.Signature.ResultType) + " " + std::string(method.Name) + "(";
    // Keep only the type word of each parameter.
    const std::string params = declaration.substr(declaration.find('(') + 1);
    size_t at = 0;
    for (size_t i = 0; i < method.Signature.ParamTypes.size(); ++i) {
      while (params[at] == ' ' || params[at] == ',') ++at;
      const size_t end = params.find(' ', at);
      types += (i ? "," : "") + params.substr(at, end - at);
      expected += (i ? "," : "") + typeName(method.Signature.ParamTypes[i]);
      // Skips the parameter's name and stops at the comma or closing parenthesis after it. In "int
      // a, int b);" the first type ends at 3, this finds the comma at 5, and the next round moves
      // on to the second "int" at 7.
      at = params.find_first_of(",)", end);
    }
    EXPECT_EQ(types, expected) << declaration;
    EXPECT_EQ(params.substr(at == std::string::npos ? 0 : at), method.Signature.ParamTypes.empty() ? ");" : ");")
        << declaration;
  }
  // The result is ignored because an earlier test in the same process may have registered the
  // methods already; only the second call has a certain answer.
  RegisterStandardMethods();
  EXPECT_FALSE(RegisterStandardMethods());  // registered already; the first ones stay
}

// The standard cos and qvmrun's are one function.
TEST(StandardCosine, IsTheCosineOfQvmrun) {
  QMath math;
  // The inputs include 9.3e18, just above 2 to the 63rd, and infinity, whose cosine is NaN. NaN is
  // unequal even to itself, so that case needs its own test below; the other values must match
  // exactly, without a tolerance.
  for (float x : {0.0f, 0.5f, -3.0f, 1e10f, 9.3e18f, std::numeric_limits<float>::infinity()}) {
    const float standard = StandardCosine(x);
    const float qvmrun = math.cos(x);
    EXPECT_TRUE(standard == qvmrun || (std::isnan(standard) && std::isnan(qvmrun))) << x;
  }
}

}  // namespace
}  // namespace quarn::testing
