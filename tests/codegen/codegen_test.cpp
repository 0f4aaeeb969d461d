/*
 * Generates assembly text from hand-built trees and compares it with the expected listing, in part
 * along with the console message. A test declares globals and functions, fills in bodies and
 * passes the tree to Generate, which also checks it, so a type fault shows up as empty text and a
 * diagnostic. GeneratorTest compares whole programs; StatementTest wraps a body in a fixed main
 * and strips that frame again. The order of declarations matters, because registers, labels and
 * parameter cells are numbered by it.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen.h"
#include "tree_builder.h"

namespace quarn::test {
namespace {

using GeneratorTest = CompilerTest;

// int count; int add(int a, int b) { return a + b; } void main() { count = add(1, 2); }
TEST_F(GeneratorTest, CountAddMainProgram) {
  Global("count", tcInt);
  Expr_Func* add = Function("add", tcInt);
  Param("add", "a", tcInt);
  Param("add", "b", tcInt);
  add->Body = Return("add", Op('+', Id("add:a"), Id("add:b")));
  Expr_Func* main = Function("main", tcVoid);
  main->Body = Assign(Id(":count"), Call("add", Seq(Int(1), Int(2))));

  // main pushes 1 and 2, which add sees at -3 and -2. The sum overwrites the cell at -3, the exit
  // code drops the other argument, and main pops the one cell left into R0, the register of count.
  EXPECT_EQ(Generate(Seq(Seq(nullptr, add), main)),
            Lines({"$DATA 1", "$SYMBOL add L1", "$SYMBOL main L2", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -3",
                   "PUSHDISP -2", "ADD", "POPDISP -3", "MBPSP", "POPBP", "MTSD 1", "SUBSP 1", "RET", "L2:", "PUSHBP",
                   "MSPBP", "PUSHI 1", "PUSHI 2", "CALL L1", "POPR R0", "MBPSP", "POPBP", "RET"}));
  EXPECT_EQ(console_, "Output file written, datasize is 1 element(s).\n");
  // The last parameter is at -2, so the first of n sits at -(n + 1): -3 for two, -4 for three.
  EXPECT_EQ(FindEntry("add:a")->Slot, -3);
  EXPECT_EQ(FindEntry("add:b")->Slot, -2);
}

// The first parameter is the argument pushed first, so sub(5, 3) is 5 - 3.
TEST_F(GeneratorTest, ParametersInSourceOrderOfTheArguments) {
  Expr_Func* sub = Function("sub", tcInt);
  Param("sub", "a", tcInt);
  Param("sub", "b", tcInt);
  Param("sub", "c", tcInt);
  sub->Body = Return("sub", Op('-', Id("sub:a"), Id("sub:c")));
  EXPECT_EQ(Generate(sub), Lines({"$DATA 0", "$SYMBOL sub L1", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -4",
                                  "PUSHDISP -2", "SUB", "POPDISP -4", "MBPSP", "POPBP", "MTSD 2", "SUBSP 2", "RET"}));
}

// void f(int a, int b) { int t; t = a; }
TEST_F(GeneratorTest, VoidFunctionWithParametersAndLocal) {
  // A void function leaves no result, so both argument cells are dropped, where an int function
  // with two parameters drops one. The local t is at 1, in the cell that ADDSP 1 reserves.
  Expr_Func* f = Function("f", tcVoid);
  Param("f", "a", tcInt);
  Param("f", "b", tcInt);
  Local("f", "t", tcInt);
  f->Body = Assign(Id("f:t"), Id("f:a"));
  EXPECT_EQ(Generate(f), Lines({"$DATA 0", "$SYMBOL f L1", "L1:", "PUSHBP", "MSPBP", "ADDSP 1", "PUSHDISP -3",
                                "POPDISP 1", "MBPSP", "POPBP", "MTSD 2", "SUBSP 2", "RET"}));
}

// int answer() { int t; t = 40; return t + 2; } void main() { count = answer(); }
// With no argument cell to hold the result, the entry moves the return
// offset and the saved BP up one pair of cells; the result takes the old
// return-offset cell.
TEST_F(GeneratorTest, ResultWithoutParameters) {
  Global("count", tcInt);
  Expr_Func* answer = Function("answer", tcInt);
  Local("answer", "t", tcInt);
  answer->Body = List({Assign(Id("answer:t"), Int(40)), Return("answer", Op('+', Id("answer:t"), Int(2)))});
  Expr_Func* main = Function("main", tcVoid);
  main->Body = Assign(Id(":count"), Call("answer", nullptr));
  // BP ends up two cells higher than at entry, so the old return-offset cell, first at -1, is now
  // at -3, where POPDISP stores 42. The exit code is then the same as for an int function with two
  // parameters.
  EXPECT_EQ(Generate(Seq(answer, main)),
            Lines({"$DATA 1", "$SYMBOL answer L1", "$SYMBOL main L2", "L1:", "PUSHBP", "MSPBP", "PUSHDISP -1",
                   "PUSHDISP 0", "MSPBP", "ADDSP 1", "PUSHI 40", "POPDISP 1", "PUSHDISP 1", "PUSHI 2", "ADD",
                   "POPDISP -3", "MBPSP", "POPBP", "MTSD 1", "SUBSP 1", "RET", "L2:", "PUSHBP", "MSPBP", "CALL L1",
                   "POPR R0", "MBPSP", "POPBP", "RET"}));
}

// Only names that begin with the function's name and a colon are its own.
TEST_F(GeneratorTest, FramesOfFunctionsWithSharedNamePrefix) {
  // "gf:x" also contains "f:x". If f counted gf's parameters as its own, it would drop three cells
  // instead of one.
  Expr_Func* gf = Function("gf", tcVoid);
  Param("gf", "x", tcInt);
  Param("gf", "y", tcInt);
  gf->Body = Seq(nullptr, nullptr);
  Expr_Func* f = Function("f", tcVoid);
  Param("f", "z", tcInt);
  f->Body = Special(skTrap, Id("f:z"));
  EXPECT_EQ(Generate(Seq(gf, f)),
            Lines({"$DATA 0", "$SYMBOL gf L1", "$SYMBOL f L2", "L1:", "PUSHBP", "MSPBP", "MBPSP", "POPBP", "MTSD 2",
                   "SUBSP 2", "RET", "L2:", "PUSHBP", "MSPBP", "PUSHDISP -2", "TRAP", "MBPSP", "POPBP", "MTSD 1",
                   "SUBSP 1", "RET"}));
}

// float cos(float x); float r; void main() { r = cos(0.5); do r; }
TEST_F(GeneratorTest, ExternalMethodProgram) {
  // cos has no body, so it gets neither a symbol nor code, but it still uses up L1, which leaves
  // L2 for main. CALLE names it directly instead of using a label.
  Expr_Func* cos = External("cos", tcFloat);
  Param("cos", "x", tcFloat);
  Global("r", tcFloat);
  Expr_Func* main = Function("main", tcVoid);
  main->Body = List({Assign(Id(":r"), Call("cos", Float(0.5f))), Special(skTrap, Id(":r"))});
  EXPECT_EQ(Generate(Seq(Seq(cos, nullptr), main)),
            Lines({"$DATA 1", "$SYMBOL main L2", "L2:", "PUSHBP", "MSPBP", "PUSHF 0.5", "CALLE cos", "POPR R0",
                   "PUSHR R0", "TRAP", "MBPSP", "POPBP", "RET"}));
  EXPECT_EQ(console_, "Output file written, datasize is 1 element(s).\n");
}

// Compares statement code without the frame around it. The listings rest on SetUp: b is R0, e is
// R1, main has L1, and the next label is L2.
class StatementTest : public CompilerTest {
 protected:
  // The code of [body] as the body of void main(int x), x at -2.
  std::string BodyCode(Expr* body) {
    std::string text = Generate(body);
    return text;
  }
  void SetUp() override {
    CompilerTest::SetUp();
    Global("b", tcBool);
    Global("e", tcExternal);
    main_ = Function("main", tcVoid);
    Param("main", "x", tcInt);
    CurrentCompilation().LabelCounter = 2;
  }
  // Returns what lies between main's entry and exit code. The ADDSP for locals follows the entry
  // code, so it stays in the result.
  std::string Body(Expr* body) {
    main_->Body = body;
    std::string text = Generate(main_);
    const std::string prefix = "L1:\r\nPUSHBP\r\nMSPBP\r\n";
    // The end is cut off by the length of this text, so it has to match the exit code of a void
    // function with one parameter.
    const std::string suffix = "MBPSP\r\nPOPBP\r\nMTSD 1\r\nSUBSP 1\r\nRET\r\n";
    size_t start = text.find(prefix);
    // When the frame is not found, the whole output comes back in angle brackets, so the
    // comparison fails and shows what was generated.
    if (start == std::string::npos || text.size() < start + prefix.size() + suffix.size()) return "<" + text + ">";
    start += prefix.size();
    return text.substr(start, text.size() - suffix.size() - start);
  }
  Expr_Func* main_ = nullptr;
};

TEST_F(StatementTest, IfWithElse) {
  Expr* statement = If(Rel(">", Id("main:x"), Int(0)), Assign(Id(":b"), BoolValue(Const(true))),
                       Assign(Id(":b"), BoolValue(Const(false))));
  // JZ leads to the else label L3 when the test is false; the true case falls into L2 and skips
  // the else with JMP L4. true is pushed as -1, false as 0.
  EXPECT_EQ(Body(statement), Lines({"PUSHDISP -2", "PUSHI 0", "GT", "JZ L3", "L2:", "PUSHI -1", "POPR R0", "JMP L4",
                                    "L3:", "PUSHI 0", "POPR R0", "L4:"}));
}

TEST_F(StatementTest, IfWithoutElseAndWithoutBranches) {
  Expr* statement = List({If(Rel("==", Id("main:x"), Int(1)), Special(skSignal, Str("go"))),
                          If(Rel("<", Id("main:x"), Int(1)), nullptr)});
  EXPECT_EQ(Body(statement), Lines({"PUSHDISP -2", "PUSHI 1", "EQ", "JZ L3", "L2:", "PUSHS go", "SIGNAL", "L3:",
                                    "PUSHDISP -2", "PUSHI 1", "LT", "L5:"}));
}

// for (x = 0; x < 3; x = x + 1) sleep 1;  the test follows body and step
TEST_F(StatementTest, LoopTestsAfterBodyAndStep) {
  // Nothing jumps to the test ahead of the first pass, so body and step run once before x is
  // compared. The body runs for x = 0, 1 and 2, and JNZ falls through at 3.
  Expr* statement = Loop(Assign(Id("main:x"), Int(0)), Rel("<", Id("main:x"), Int(3)),
                         Assign(Id("main:x"), Op('+', Id("main:x"), Int(1))), Special(skSleep, Int(1)));
  EXPECT_EQ(Body(statement), Lines({"PUSHI 0", "POPDISP -2", "L2:", "PUSHI 1", "SLEEP", "PUSHDISP -2", "PUSHI 1",
                                    "ADD", "POPDISP -2", "PUSHDISP -2", "PUSHI 3", "LT", "JNZ L2"}));
}

TEST_F(StatementTest, SpecialStatementsAndStrings) {
  // A string is written without quotes, so the empty one leaves "PUSHS " with its trailing blank.
  // In the last one both the backslash and the quote reach the output.
  Expr* statements = List({Special(skTrap, Str("beep")), Special(skWait, Str("two words")),
                           Special(skTrap, Str("")), Special(skTrap, Str("a\\\"b"))});
  EXPECT_EQ(Body(statements), Lines({"PUSHS beep", "TRAP", "PUSHS two words", "WAIT", "PUSHS ", "TRAP",
                                     "PUSHS a\\\"b", "TRAP"}));
}

TEST_F(StatementTest, ComparisonIntoBool) {
  EXPECT_EQ(Body(Assign(Id(":b"), BoolValue(Rel(">", Id("main:x"), Int(1))))),
            Lines({"PUSHDISP -2", "PUSHI 1", "GT", "POPR R0"}));
}

TEST_F(StatementTest, BothSidesOfAndAndOrAreEvaluated) {
  Expr_Func* f = Function("f", tcInt);
  f->Body = Return("f", Int(1));
  Expr* value = BoolValue(Or(And(Rel(">", Id("main:x"), Int(0)), Rel(">", Call("f", nullptr), Int(0))),
                             Rel(">=", Id("main:x"), Int(2))));
  // No jump stands between the operands, so f is called even when x > 0 is false. f itself is not
  // in the generated tree, hence no code for L2.
  EXPECT_EQ(Body(Assign(Id(":b"), value)),
            Lines({"PUSHDISP -2", "PUSHI 0", "GT", "CALL L2", "PUSHI 0", "GT", "AND", "PUSHDISP -2", "PUSHI 2",
                   "GTE", "OR", "POPR R0"}));
}

TEST_F(StatementTest, OperatorsAndConversions) {
  Global("s", tcString);
  Global("fl", tcFloat);
  // In x / fl the int on the left decides: TOI converts fl, DIV works on ints, and TOF turns the
  // quotient back into a float for the assignment. Negation is written as zero minus the operand.
  Expr* statements =
      List({Assign(Id(":s"), Op('+', Str("n="), Id("main:x"))), Assign(Id(":fl"), Op('/', Id("main:x"), Id(":fl"))),
            Assign(Id("main:x"), Op('|', Op('&', Id("main:x"), Int(3)), Cast(tcInt, Id(":fl")))),
            Assign(Id(":fl"), Neg(Id(":fl")))});
  EXPECT_EQ(Body(statements),
            Lines({"PUSHS n=", "PUSHDISP -2", "TOS", "ADD", "POPR R2", "PUSHDISP -2", "PUSHR R3", "TOI", "DIV", "TOF",
                   "POPR R3", "PUSHDISP -2", "PUSHI 3", "BAND", "PUSHR R3", "TOI", "BOR",
                   "POPDISP -2", "PUSHI 0", "PUSHR R3", "SUB", "POPR R3"}));
}

// Assigning to an external variable hands the value to the get hook with
// the Integer 0 as the object; members are read through the get hook.
TEST_F(StatementTest, ExternalValues) {
  Local("main", "h", tcExternal);
  // The assignment to h nests two GETs: 0, R1 and pos.x are pushed, the first GET takes the upper
  // two and leaves the member's value, and the second takes that value with the 0.
  Expr* statements = List({Assign(Id(":e"), Str("player")), Assign(Id("main:h"), Member("main:e", "pos.x")),
                           Special(skTrap, Member("main:h", "name")), Special(skTrap, Neg(Id(":e")))});
  std::string code = Body(statements);
  EXPECT_EQ(code, Lines({"ADDSP 1", "PUSHI 0", "PUSHS player", "GET", "POPR R1", "PUSHI 0", "PUSHR R1",
                         "PUSHS pos.x", "GET", "GET", "POPDISP 1", "PUSHDISP 1", "PUSHS name", "GET", "TRAP", "PUSHI 0",
                         "PUSHR R1", "SUB", "TRAP"}));
}

TEST_F(StatementTest, InlineAssemblyIsVerbatim) {
  EXPECT_EQ(Body(List({AsmLine("PUSHI 7"), AsmLine("  HALT ; done")})), Lines({"PUSHI 7", "  HALT ; done"}));
}

TEST_F(GeneratorTest, EmptyAndBodilessPrograms) {
  // A null tree is a valid empty program: the header is still written and the size reported,
  // unlike after an error.
  EXPECT_EQ(Generate(nullptr), Lines({"$DATA 0"}));
  EXPECT_EQ(console_, "Output file written, datasize is 0 element(s).\n");
}

TEST_F(GeneratorTest, BodilessFunctionsOnly) {
  Expr_Func* a = External("a", tcVoid);
  Expr_Func* b = External("b", tcInt);
  Param("b", "x", tcInt);
  EXPECT_EQ(Generate(Seq(a, b)), Lines({"$DATA 0"}));
}

// Registers follow the order of declaration, not of use: c is assigned first but is R2. The local
// t takes a frame cell and does not count in $DATA.
TEST_F(GeneratorTest, GlobalsTakeRegistersInOrder) {
  Global("a", tcInt);
  Global("b", tcFloat);
  Global("c", tcString);
  Expr_Func* main = Function("main", tcVoid);
  Local("main", "t", tcInt);
  main->Body = List({Assign(Id(":c"), Str("x")), Assign(Id(":a"), Int(1))});
  EXPECT_EQ(Generate(main), Lines({"$DATA 3", "$SYMBOL main L1", "L1:", "PUSHBP", "MSPBP", "ADDSP 1", "PUSHS x",
                                   "POPR R2", "PUSHI 1", "POPR R0", "MBPSP", "POPBP", "RET"}));
  EXPECT_EQ(console_, "Output file written, datasize is 3 element(s).\n");
}

TEST_F(GeneratorTest, NothingIsWrittenAfterAnError) {
  Global("b", tcBool);
  Expr_Func* main = Function("main", tcVoid);
  main->Body = Assign(Id(":b"), Int(1));
  EXPECT_EQ(Generate(main), "");
  EXPECT_EQ(console_, Diagnostic("no appropriate conversion from 'int' to 'bool'"));
}

// Functions are generated one after the other as they are checked: a clean
// function before a faulty one must not reach the output, and checking goes
// on past the fault, in source order.
TEST_F(GeneratorTest, ErrorInALaterFunctionSuppressesAllOutput) {
  Global("b", tcBool);
  Expr_Func* clean = Function("clean", tcVoid);
  clean->Body = Special(skTrap, Int(1));
  Expr_Func* first = Function("first", tcVoid);
  first->Body = Assign(Id(":b"), Int(1, 2), 2);
  Expr_Func* last = Function("last", tcVoid);
  last->Body = Assign(Id(":b"), Str("x"), 3);
  EXPECT_EQ(Generate(Seq(Seq(Seq(nullptr, clean), first), last)), "");
  EXPECT_EQ(console_, Diagnostic("no appropriate conversion from 'int' to 'bool'", 2) +
                          Diagnostic("no appropriate conversion from 'string' to 'bool'", 1));
}

// Units nest as the grammar builds them: declarations within units.
TEST_F(GeneratorTest, NestedUnitsAreGeneratedInSourceOrder) {
  // The nulls and the uneven nesting must not show: labels, symbols and bodies come out as a, b,
  // c.
  Expr_Func* a = Function("a", tcVoid);
  a->Body = Special(skTrap, Int(1));
  Expr_Func* b = Function("b", tcVoid);
  b->Body = Special(skTrap, Int(2));
  Expr_Func* c = Function("c", tcVoid);
  c->Body = Special(skTrap, Int(3));
  EXPECT_EQ(Generate(Seq(Seq(nullptr, Seq(a, b)), Seq(nullptr, c))),
            Lines({"$DATA 0", "$SYMBOL a L1", "$SYMBOL b L2", "$SYMBOL c L3", "L1:", "PUSHBP", "MSPBP", "PUSHI 1",
                   "TRAP", "MBPSP", "POPBP", "RET", "L2:", "PUSHBP", "MSPBP", "PUSHI 2", "TRAP", "MBPSP", "POPBP",
                   "RET", "L3:", "PUSHBP", "MSPBP", "PUSHI 3", "TRAP", "MBPSP", "POPBP", "RET"}));
}

TEST_F(GeneratorTest, ErrorFromParsingSuppressesOutput) {
  Expr_Func* main = Function("main", tcVoid);
  main->Body = Special(skTrap, Int(1));
  // A fault found before Generate counts like one of its own, so Generate must not clear the flag
  // when it starts.
  ErrorFlag() = true;
  EXPECT_EQ(Generate(main), "");
  EXPECT_EQ(console_, "");
}

}  // namespace
}  // namespace quarn::test
