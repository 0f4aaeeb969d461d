// Positions in the machine's reports: programs built by hand with the debug
// map their compiler would write, each failing at a known line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarn/debug_info.h"
#include "support/temp_dir.h"
#include "vm_fixture.h"

namespace quarn::testing {
namespace {

using O = Opcode;

// Code with the map rows and function ranges of its source lines.
struct Program {
  CodeBuilder Code;
  CodeDebugMapBuilder Map;
  std::vector<SymbolRecord> Symbols;
  std::map<std::string, int32_t> Starts;
  std::string Current;

  // Starts function [name] of [file] at [line]: the frame entry.
  Program& Function(const std::string& name, const std::string& file, uint32_t line) {
    Current = name;
    Starts[name] = Code.Here();
    Symbols.push_back({name, Code.Here()});
    Line(file, line);
    Code.Op(O::PUSHBP).Op(O::MSPBP);
    return *this;
  }
  Program& Line(const std::string& file, uint32_t line) {
    EXPECT_TRUE(Map.AddLine(static_cast<uint32_t>(Code.Here()), file, line));
    return *this;
  }
  Program& Call(const std::string& name) {
    Code.Op(O::CALL, Starts.at(name));
    return *this;
  }
  // The frame exit, then the end of the function's range.
  Program& Return() {
    Code.Op(O::MBPSP).Op(O::POPBP).Op(O::RET);
    EXPECT_TRUE(Map.AddFunction(static_cast<uint32_t>(Starts.at(Current)), static_cast<uint32_t>(Code.Here()), Current));
    return *this;
  }

  std::vector<uint8_t> Image() const { return CodeFile(Code.Bytes, 0, Symbols); }
  std::vector<uint8_t> MapImage() {
    std::vector<uint8_t> image = Image();
    return WriteDebugMap(Map.Finish(CodeFileKey::Of(image.data(), image.size())));
  }
};

QNativeResult TakesInteger(void*, const QArgWord* args, int32_t) { return QNativeResult::FromInteger(args[0].Integer); }
QNativeResult Throws(void*, const QArgWord*, int32_t) { throw std::runtime_error("the host gave up"); }

class DebugPositionsTest : public VmTest {
 protected:
  static void SetUpTestSuite() {
    RegisterExternal("positions.takes_int", nullptr, TakesInteger, {kKindInteger, {kKindInteger}});
    RegisterExternal("positions.throws", nullptr, Throws, {kKindNone, {}});
  }

  // Loads [program] with its map (or, [withMap] false, without) and runs
  // main; the fatal reports, then the exception's message as a host words
  // it, one string each.
  std::vector<std::string> Run(Program& program, bool withMap = true) {
    std::vector<uint8_t> image = program.Image();
    std::vector<uint8_t> map = program.MapImage();
    block = withMap ? LoadCodeBlockFromMemory("prog.cod", image.data(), image.size(), map.data(), map.size())
                    : LoadCodeBlockFromMemory("prog.cod", image.data(), image.size());
    EXPECT_EQ(block->DebugMapState(), withMap ? DebugMapStatus::Valid : DebugMapStatus::Missing);
    context.AttachCodeBlock(block.get());
    EXPECT_TRUE(context.SelectEntry("main"));
    ::testing::internal::CaptureStdout();  // the trace line
    try {
      quarn::Run(context);
    } catch (const std::exception& error) {
      Hooks().Fatal.push_back("exception: " + PositionedMessage(context, error.what()));
    }
    (void)::testing::internal::GetCapturedStdout();
    return Hooks().Fatal;
  }
};

// fact(): line 4 divides by zero; main calls it on line 9.
Program DivisionByZero() {
  Program p;
  p.Function("fact", "prog.q", 3).Line("prog.q", 4).Code.Op(O::PUSHI, 1).Op(O::PUSHI, 0).Op(O::DIV);
  p.Line("prog.q", 5).Return();
  p.Function("main", "prog.q", 8).Line("prog.q", 9).Call("fact").Line("prog.q", 10).Return();
  return p;
}

// conv(): line 5 converts "abc" to an int.
Program BadConversion() {
  Program p;
  p.Function("conv", "prog.q", 4).Line("prog.q", 5).Code.Op(O::PUSHS, "abc").Op(O::FTOI);
  p.Return();
  p.Function("main", "prog.q", 8).Line("prog.q", 9).Call("conv").Return();
  return p;
}

// rec() calls itself on line 3 until the stack is full.
Program EndlessRecursion() {
  Program p;
  p.Function("rec", "prog.q", 2);
  p.Line("prog.q", 3).Code.Op(O::CALL, 0);
  p.Return();
  p.Function("main", "prog.q", 6).Line("prog.q", 7).Call("rec").Return();
  return p;
}

// main calls a method nobody registered on line 5.
Program UnregisteredMethod() {
  Program p;
  p.Function("main", "prog.q", 4).Line("prog.q", 5).Code.Op(O::PUSHI, 1).Op(O::CALLE, "positions.nobody");
  p.Return();
  return p;
}

// g() of the required lib.q passes a text to an int parameter on line 3;
// main of prog.q calls it on line 12.
Program FaultInRequiredFile() {
  Program p;
  p.Function("g", "lib.q", 2).Line("lib.q", 3).Code.Op(O::PUSHS, "x").Op(O::CALLE, "positions.takes_int");
  p.Line("lib.q", 4).Code.Op(O::SUBSP, 1);
  p.Return();
  p.Function("main", "prog.q", 11).Line("prog.q", 12).Call("g").Line("prog.q", 13).Return();
  return p;
}

// main -> a -> b -> c, and c reads a frame cell far above the stack on line 4.
Program ThreeCallsDeep() {
  Program p;
  p.Function("c", "prog.q", 3).Line("prog.q", 4).Code.Op(O::PUSHDISP, 1000);
  p.Return();
  p.Function("b", "prog.q", 7).Line("prog.q", 8).Call("c").Return();
  p.Function("a", "prog.q", 11).Line("prog.q", 12).Call("b").Return();
  p.Function("main", "prog.q", 15).Line("prog.q", 16).Call("a").Return();
  return p;
}

// A host routine that throws, called by main on line 7 as a statement, so
// the next instruction already belongs to line 8.
Program ThrowingRoutine() {
  Program p;
  p.Function("main", "prog.q", 6).Line("prog.q", 7).Code.Op(O::CALLE, "positions.throws");
  p.Line("prog.q", 8).Return();
  return p;
}

// main jumps outside the code on line 3, a report after which the run goes on.
Program JumpOutside() {
  Program p;
  p.Function("main", "prog.q", 2).Line("prog.q", 3).Code.Op(O::JMP, 9999);
  p.Line("prog.q", 4).Return();
  return p;
}

std::string Recursion(const std::string& first) {
  std::string text = first;
  for (int i = 1; i < 20; ++i) text += "\n  called from prog.q:3: in rec";
  return text + "\n  ...";
}

TEST_F(DebugPositionsTest, EachReportNamesItsLineFunctionAndCallers) {
  struct Case {
    const char* What;
    Program (*Make)();
    std::string WithMap;
    std::string WithoutMap;
  };
  const Case cases[] = {
      {"division by zero", DivisionByZero,
       "exception: prog.q:4: in fact: Floating point division by zero\n  called from prog.q:9: in main",
       "exception: Floating point division by zero"},
      {"bad conversion", BadConversion,
       "prog.q:5: in conv: stack error: Invalid variant type conversion\n  called from prog.q:9: in main",
       "stack error: Invalid variant type conversion"},
      {"stack overflow by recursion", EndlessRecursion, Recursion("prog.q:2: in rec: data stack overflow"),
       "data stack overflow"},
      {"unregistered host method", UnregisteredMethod,
       "prog.q:5: in main: unregistered external method \"positions.nobody\"",
       "unregistered external method \"positions.nobody\""},
      {"fault inside a required file", FaultInRequiredFile,
       "lib.q:3: in g: stack error: Invalid variant type conversion\n  called from prog.q:12: in main",
       "stack error: Invalid variant type conversion"},
      {"three calls deep", ThreeCallsDeep,
       "prog.q:4: in c: bad code: stack cell 1007 out of range at offset 2\n"
       "  called from prog.q:8: in b\n  called from prog.q:12: in a\n  called from prog.q:16: in main",
       "bad code: stack cell 1007 out of range at offset 2"},
      {"a jump outside the code", JumpOutside, "prog.q:3: in main: jump outside of boundary",
       "jump outside of boundary"},
      {"a routine that throws", ThrowingRoutine, "exception: prog.q:7: in main: the host gave up",
       "exception: the host gave up"},
  };
  for (const Case& c : cases) {
    for (bool withMap : {true, false}) {
      SCOPED_TRACE(std::string(c.What) + (withMap ? ", with map" : ", without map"));
      Hooks() = HookRecord();
      Program program = c.Make();
      EXPECT_EQ(Run(program, withMap), std::vector<std::string>{withMap ? c.WithMap : c.WithoutMap});
    }
  }
}

TEST_F(DebugPositionsTest, TheCallChainOfAHost) {
  Program program = ThreeCallsDeep();
  Run(program);
  // After the fault the context is finished: IP has left the code.
  EXPECT_TRUE(CallChain(context).empty());
  EXPECT_EQ(PositionedMessage(context, "later"), "later");

  // The chain as the fatal-error hook sees it.
  static std::vector<QSourcePosition> seen;
  seen.clear();
  SetFatalErrorHook([](int32_t, std::string_view) { seen = CallChain(*CurrentContext()); });
  Program again = ThreeCallsDeep();
  Run(again);
  ASSERT_EQ(seen.size(), 4u);
  const std::pair<int32_t, const char*> expected[] = {{4, "c"}, {8, "b"}, {12, "a"}, {16, "main"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].File, "prog.q");
    EXPECT_EQ(seen[i].Line, expected[i].first);
    EXPECT_EQ(seen[i].Function, expected[i].second);
  }
  EXPECT_EQ(seen[0].Offset, 2);  // the PUSHDISP
  EXPECT_EQ(block->Code()[seen[1].Offset], static_cast<uint8_t>(O::CALL));

  // The same offsets from the block alone; one outside every row and function.
  QSourcePosition inside = SourcePositionOf(*block, seen[2].Offset);
  EXPECT_EQ(inside.Line, 12);
  EXPECT_EQ(inside.Function, "a");
  QSourcePosition outside = SourcePositionOf(*block, -5);
  EXPECT_EQ(outside.Offset, -5);
  EXPECT_EQ(outside.Line, 0);
  EXPECT_EQ(outside.Function, "");
}

TEST_F(DebugPositionsTest, ARecursionAsDeepAsTheStackIsWalkedToMain) {
  static std::vector<QSourcePosition> seen;
  seen.clear();
  SetFatalErrorHook([](int32_t, std::string_view) { seen = CallChain(*CurrentContext(), SIZE_MAX); });
  Program program = EndlessRecursion();
  Run(program);
  // Some 250 frames of rec, two cells each, fill the 513 cells, and the
  // walk follows them all down to main.
  ASSERT_GT(seen.size(), 250u);
  EXPECT_EQ(seen.front().Line, 2);
  for (size_t i = 1; i + 1 < seen.size(); ++i) ASSERT_EQ(seen[i].Line, 3) << i;
  EXPECT_EQ(seen.back().Function, "main");
  EXPECT_EQ(seen.back().Line, 7);
}

TEST_F(DebugPositionsTest, GarbageOnTheStackEndsTheWalk) {
  // A saved BP that points at its own frame, and a return offset that is
  // past a real CALL: the walk takes the one frame and stops at the cycle.
  CodeDebugMapBuilder map;
  CodeBuilder code;
  code.Op(O::JMP, 10).Op(O::CALL, 0);  // the CALL at 5 never runs
  map.AddLine(10, "prog.q", 2);
  code.Op(O::PUSHI, 10).Op(O::PUSHI, 2).Op(O::MSPBP);  // cell 1: 10, cell 2: 2, BP := 2
  map.AddLine(static_cast<uint32_t>(code.Here()), "prog.q", 3);
  code.Op(O::PUSHS, "abc").Op(O::FTOI);
  std::vector<uint8_t> image = CodeFile(code.Bytes, 0, {{"main", 0}});
  std::vector<uint8_t> bytes = WriteDebugMap(map.Finish(CodeFileKey::Of(image.data(), image.size())));
  block = LoadCodeBlockFromMemory("garbage", image.data(), image.size(), bytes.data(), bytes.size());
  context.AttachCodeBlock(block.get());
  ASSERT_TRUE(context.SelectEntry("main"));
  RunQuietly();
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"prog.q:3: stack error: Invalid variant type conversion\n"
                                                    "  called from offset 5"});

  // Every BP and every kind of cell on a stack of random values.
  QContext noisy(64);
  noisy.AttachCodeBlock(block.get());
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    noisy.AttachCodeBlock(block.get());
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1103515245 + 12345;
      int32_t value = static_cast<int32_t>(seed >> 8) % 70 - 3;
      noisy.Push(seed & 1 ? Variant::Integer(value) : Variant::Double(value));
    }
    EXPECT_LE(CallChain(noisy, SIZE_MAX).size(), 65u);
  }
}

TEST_F(DebugPositionsTest, AStaleOrDamagedMapIsNeverApplied) {
  Program program = ThreeCallsDeep();
  std::vector<uint8_t> image = program.Image();
  std::vector<uint8_t> map = program.MapImage();
  std::vector<uint8_t> changed = image;
  changed.back() ^= 1;  // one byte of the code file differs
  std::vector<uint8_t> damaged = map;
  damaged[30] ^= 0x40;

  struct Case {
    const std::vector<uint8_t>* Code;
    const std::vector<uint8_t>* Map;
    DebugMapStatus State;
  };
  const Case cases[] = {{&changed, &map, DebugMapStatus::Stale},
                        {&image, &damaged, DebugMapStatus::Damaged},
                        {&image, &image, DebugMapStatus::Damaged}};
  for (const Case& c : cases) {
    auto loaded = LoadCodeBlockFromMemory("prog.cod", c.Code->data(), c.Code->size(), c.Map->data(), c.Map->size());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->DebugMapState(), c.State);
    EXPECT_EQ(loaded->DebugMap(), nullptr);
  }
}

TEST_F(DebugPositionsTest, TheLoaderTakesTheMapBesideTheCodeFile) {
  TempDir dir("qvm-debug-map");
  Program program = ThreeCallsDeep();
  std::vector<uint8_t> image = program.Image();
  std::vector<uint8_t> map = program.MapImage();
  auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string code_path = dir.Write("prog.cod", text(image));

  // No map yet: the block reports as without one.
  EXPECT_EQ(LoadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Missing);
  dir.Write("prog.cdbg", text(map));
  // The cached block stays as it was loaded; a reload reads the map too.
  EXPECT_EQ(LoadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Missing);
  const QCodeBlock* reloaded = ReloadCodeBlock(code_path);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->DebugMapState(), DebugMapStatus::Valid);
  EXPECT_EQ(SourcePositionOf(*reloaded, 2).Function, "c");

  // A code file rebuilt without its map, a map cut short, a directory in the
  // map's place: none is applied, and nothing is reported.
  std::vector<uint8_t> rebuilt = image;
  rebuilt.push_back(0);  // one more symbol record: an empty name...
  rebuilt.insert(rebuilt.end(), {0, 0, 0, 0});  // ...at offset 0
  dir.Write("prog.cod", text(rebuilt));
  EXPECT_EQ(ReloadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Stale);
  dir.Write("prog.cod", text(image));
  dir.Write("prog.cdbg", text(map).substr(0, map.size() - 1));
  EXPECT_EQ(ReloadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Damaged);
  std::filesystem::remove(dir.Path() / "prog.cdbg");
  std::filesystem::create_directory(dir.Path() / "prog.cdbg");
  EXPECT_EQ(ReloadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Missing);
  // A FIFO there is never opened, so loading cannot wait for a writer.
  std::filesystem::remove(dir.Path() / "prog.cdbg");
  ASSERT_EQ(::mkfifo((dir.Path() / "prog.cdbg").c_str(), 0600), 0);
  EXPECT_EQ(ReloadCodeBlock(code_path)->DebugMapState(), DebugMapStatus::Missing);
  EXPECT_TRUE(Hooks().Fatal.empty());
  UnloadCodeBlock(code_path);
}

}  // namespace
}  // namespace quarn::testing
