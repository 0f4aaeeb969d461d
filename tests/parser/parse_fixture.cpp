/*
 * Runs the parser on test sources and turns the result into something tests can compare.
 * ParseSource writes the text into a temporary directory and passes the path to ParseFile, which
 * resets the shared compilation and the scanner, captures standard output and collects the
 * finished tree through the OnProgram callback. Dump renders a tree as text, and LastFunctionBody
 * picks out the part that tests usually want. Parses share one compilation and one capture
 * pointer, so they have to run one after another, and a tree is to be read before the next parse
 * begins.
 */
#include "parse_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <vector>

#include "LexLib/lexlib.h"
#include "compiler/actions.h"
#include "compiler/compilation.h"
#include "compiler/parser.h"
#include "compiler/symbols.h"
#include "compiler/tokens.h"
#include "diagnostics/diagnostics.h"
#include "support/test_compilation.h"

namespace quarn::parser_test {

SourceDir::SourceDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer; the unique name
  // keeps test processes running side by side apart.
  std::string pattern = (std::filesystem::temp_directory_path() / "quarn-parser-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

SourceDir::~SourceDir() {
  std::error_code ignored;
  // This overload reports failure through the error code instead of throwing; an exception leaving
  // a destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

std::string SourceDir::Write(const std::string& name, const std::string& text) const {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // "a\nb" becomes "a", CR, LF, "b". The number of lines stays the same, so tests can count
    // lines in the text they wrote.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::filesystem::path file = path_ / name;
  // Binary mode keeps the CR LF pairs as built. The stream is a temporary, closed at the end of
  // this statement, so the file is complete before its path is returned.
  std::ofstream(file, std::ios::binary) << crlf;
  return file.string();
}

namespace {
// The outcome that the running parse fills in; null while no ParseFile is active.
ParseOutcome* capturing = nullptr;

void Capture(Expr* program) {
  // Reached only while ParseFile has the callback installed, and capturing is set before that and
  // cleared after it, so it needs no null check.
  capturing->Compiled = true;
  capturing->Program = program;
}
}  // namespace

// The compilation of the last parse stays the current one until the next,
// so a test can read the tree and the symbols it made.
testing::TestCompilation& LastCompilation() {
  // Built on first use and kept until the program ends, which is what lets a test follow Program
  // after ParseFile has returned.
  static testing::TestCompilation compilation;
  return compilation;
}

ParseOutcome ParseFile(const std::string& path) {
  ParseOutcome outcome;
  // Starts the compilation afresh, so symbols and labels of the previous source do not leak into
  // this one; trees from earlier outcomes are not to be used from here on.
  LastCompilation().Restart();
  ResetScanner();
  capturing = &outcome;
  LastCompilation()->OnProgram = &Capture;
  ::testing::internal::CaptureStdout();
  // Opened after capturing has begun, so a message about a file that cannot be opened ends up in
  // Output as well.
  OpenInput(path);
  yylineno = 1;
  yystart(scNormal);
  outcome.Result = yyparse();
  outcome.Output = ::testing::internal::GetCapturedStdout();
  ResetScanner();
  LastCompilation()->OnProgram = nullptr;
  // Points at a local variable, so it is cleared before that goes out of scope.
  capturing = nullptr;
  return outcome;
}

ParseOutcome ParseSource(const std::string& source) {
  SourceDir dir;
  // dir lives until ParseFile has returned, so the file stays in place for the whole parse and is
  // deleted right after it.
  return ParseFile(dir.Write("test.q", source));
}

namespace {

// std::to_string writes six decimals: 1.5 gives "1.500000" and is cut to "1.5", while 2 gives
// "2.000000", then "2." and finally "2". A whole float therefore looks like an integer in the
// dump.
std::string FloatText(float value) {
  std::string text = std::to_string(value);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

const char* SpecialName(int32_t kind) {
  switch (kind) {
    case skTrap: return "do";
    case skSleep: return "sleep";
    case skWait: return "wait";
    case skSignal: return "signal";
    // An unknown kind shows up in the dump as odd text, so a comparison fails visibly.
    default: return "special?";
  }
}

// One step of the dump: either text to write or a node to expand.
struct Piece {
  const Root* Node = nullptr;
  std::string Text;
  // Needed besides Node because a null Node is valid: it stands for an absent child and is written
  // as "_".
  bool IsNode = false;
};

}  // namespace

// Iterative, so that the deep trees of the limit tests can be dumped too.
std::string Dump(const Root* root, bool lines) {
  // Works as a stack: what is pushed last is written first.
  std::vector<Piece> todo{Piece{root, "", true}};
  std::string out;
  auto word = [&](const std::string& w) {
    if (!out.empty() && out.back() != '(') out += ' ';
    out += w;
  };
  while (!todo.empty()) {
    Piece piece = std::move(todo.back());
    todo.pop_back();
    if (!piece.IsNode) {
      // The closing parenthesis is the one word that takes no space before it.
      if (piece.Text == ")")
        out += ')';
      else
        word(piece.Text);
      continue;
    }
    const Root* n = piece.Node;
    if (n == nullptr) {
      word("_");
      continue;
    }
    // Empty unless lines are asked for, so it can be appended to every head or leaf without a
    // test.
    std::string at = lines ? "@" + std::to_string(n->Line) : "";
    // Writes the head at once and leaves the rest on the stack: first ")", so that it comes out
    // last, then the children from last to first. For "(= :x 1)" the stack holds ")", 1 and :x,
    // with :x on top.
    auto open = [&](const std::string& head, std::vector<const Root*> children) {
      word("(" + head + at);
      todo.push_back(Piece{nullptr, ")", false});
      for (auto c = children.rbegin(); c != children.rend(); ++c) todo.push_back(Piece{*c, "", true});
    };
    switch (n->Kind) {
      case NodeKind::Expr_ConstInt: word(std::to_string(static_cast<const Expr_ConstInt*>(n)->Value) + at); break;
      case NodeKind::Expr_ConstFloat: word(FloatText(static_cast<const Expr_ConstFloat*>(n)->Value) + at); break;
      case NodeKind::Expr_String: word("\"" + static_cast<const Expr_String*>(n)->Text + "\"" + at); break;
      case NodeKind::Expr_Neg: open("neg", {static_cast<const Expr_Neg*>(n)->Operand}); break;
      case NodeKind::Expr_Op: {
        auto* op = static_cast<const Expr_Op*>(n);
        open(std::string(1, op->Op), {op->Left, op->Right});
        break;
      }
      // Marks a condition used as a value; the condition of an if is held directly and shows no
      // "bool".
      case NodeKind::Expr_Bool: open("bool", {static_cast<const Expr_Bool*>(n)->Cond}); break;
      case NodeKind::Expr_Seq: {
        auto* seq = static_cast<const Expr_Seq*>(n);
        open("seq", {seq->First, seq->Second});
        break;
      }
      case NodeKind::Expr_If: {
        auto* node = static_cast<const Expr_If*>(n);
        open("if", {node->Cond, node->ThenPart, node->ElsePart});
        // open has only written the head so far and the children are still on the stack, so this
        // word lands between them: "(if L2/0/3 (> ...". The cases below that call word after open
        // depend on the same order.
        word("L" + std::to_string(node->ThenLabel) + "/" + std::to_string(node->ElseLabel) + "/" +
             std::to_string(node->EndLabel));
        break;
      }
      // The colon in names such as :a comes from IdName; nothing is added here.
      case NodeKind::Expr_Id: word(std::string(IdName(*static_cast<const Expr_Id*>(n))) + at); break;
      case NodeKind::Expr_Assign: {
        auto* node = static_cast<const Expr_Assign*>(n);
        open("=", {node->Target, node->Value});
        break;
      }
      // A leaf with nothing to expand, so it writes its own closing parenthesis in one go.
      case NodeKind::Expr_Asm: word("(asm" + at + " " + static_cast<const Expr_Asm*>(n)->Text + ")"); break;
      case NodeKind::Expr_Func: {
        auto* node = static_cast<const Expr_Func*>(n);
        open("func", {node->Body});
        word(node->Name + " L" + std::to_string(node->Label));
        break;
      }
      case NodeKind::Expr_Return: {
        auto* node = static_cast<const Expr_Return*>(n);
        open("return", {node->Value});
        word(node->FuncName);
        break;
      }
      case NodeKind::Expr_Call: {
        auto* node = static_cast<const Expr_Call*>(n);
        open("call", {node->Args});
        word(node->Name);
        break;
      }
      case NodeKind::Expr_External: {
        auto* node = static_cast<const Expr_External*>(n);
        word("(ext" + at + " " + node->Owner + " " + node->Member + ")");
        break;
      }
      case NodeKind::Expr_Conv: open("conv", {static_cast<const Expr_Conv*>(n)->Operand}); break;
      case NodeKind::Expr_Cast: {
        auto* node = static_cast<const Expr_Cast*>(n);
        open("cast", {node->Operand});
        word(std::to_string(node->TargetType));
        break;
      }
      case NodeKind::Expr_Special: {
        auto* node = static_cast<const Expr_Special*>(n);
        open(SpecialName(node->Kind), {node->Operand});
        break;
      }
      case NodeKind::Expr_Loop: {
        auto* node = static_cast<const Expr_Loop*>(n);
        // All four parts are listed even when absent, so for (; true ;) shows "_" for the first
        // and the third.
        open("for", {node->Init, node->Cond, node->Step, node->Body});
        word("L" + std::to_string(node->Label));
        break;
      }
      case NodeKind::BoolExpr_Const: word((static_cast<const BoolExpr_Const*>(n)->Value ? "true" : "false") + at); break;
      case NodeKind::BoolExpr_And: {
        auto* node = static_cast<const BoolExpr_And*>(n);
        open("&&", {node->Left, node->Right});
        break;
      }
      case NodeKind::BoolExpr_Or: {
        auto* node = static_cast<const BoolExpr_Or*>(n);
        open("||", {node->Left, node->Right});
        break;
      }
      case NodeKind::BoolExpr_Rel: {
        auto* node = static_cast<const BoolExpr_Rel*>(n);
        // The operator is printed as the node stores it, so "=<" stays "=<".
        open(node->Op, {node->Left, node->Right});
        break;
      }
    }
  }
  return out;
}

Expr* LastFunctionBody(Expr* program) {
  // Units and declarations are left-deep chains: the last one is rightmost.
  Expr* node = program;
  while (auto* seq = As<Expr_Seq>(node)) node = seq->Second;
  // The chain ends at the last unit. If that is not a function the result is null, and so it is
  // for a function whose Body is null; callers cannot tell the two apart.
  auto* func = As<Expr_Func>(node);
  return func != nullptr ? func->Body : nullptr;
}

}  // namespace quarn::parser_test
