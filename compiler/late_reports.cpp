/*
 * Queues the checker's findings while a function is checked during the parse. CheckerError picks
 * the queue or an immediate report, depending on whether late reports are in use. Flush replays
 * texts and calls in the order found, settling argument counts and member owners by the
 * declarations known by then.
 */
#include "compiler/late_reports.h"

#include "LexLib/lexlib.h"
#include "compiler/checker.h"
#include "compiler/compilation.h"
#include "compiler/source_files.h"
#include "compiler/symbols.h"
#include "diagnostics/diagnostics.h"

namespace quarn {

// Copies the line and file number, since the node may be released before Flush.
LateReports::Place LateReports::PlaceOf(const Root& node) {
  const uint32_t file = FileNumberOf(node);
  return Place{node.Line, file <= SourceFileCount() ? file : 0};
}

void LateReports::Report(const Place& at, const std::string& message) {
  SemanticError(at.Line, at.File != 0 ? SourceFileName(at.File) : yyfilename, message);
}

void LateReports::ReportText(const Text& text) {
  if (!text.Owner) {
    Report(text.At, text.Value);
  } else if (FindMemberOwner(text.Value) == nullptr) {
    Report(text.At, "undeclared identifier \"" + MemberOwnerText(text.Value) + "\"");
  }
}

void LateReports::ReportCall(const Call& call) {
  const int32_t expected = ParameterCount(*call.Callee);
  if (call.Given != expected)
    Report(call.At, "wrong number of arguments in call of " + call.Callee->Name + ": " + std::to_string(call.Given) +
                        " given, " + std::to_string(expected) + " expected");
}

void LateReports::Message(const Root& node, std::string message) {
  texts_.push_back(Text{PlaceOf(node), false, std::move(message)});
  // Set before the message is printed, so that GenerateUnit drops the output; a queued call or
  // owner leaves the flag alone.
  ErrorFlag() = true;
}

void LateReports::CallArity(const Expr_Call& call, const Env_Entry& callee, int32_t given) {
  calls_.push_back(Call{&callee, given, PlaceOf(call), static_cast<uint32_t>(texts_.size())});
}

void LateReports::MemberOwner(const Expr_External& member) {
  texts_.push_back(Text{PlaceOf(member), true, member.Owner});
  OwnerPending = true;
}

void LateReports::Flush() {
  size_t call = 0;
  // Goes one step past the last text to reach calls queued after it: with two texts, a call with
  // TextsBefore 1 comes between them, one with 2 after both.
  for (size_t text = 0; text <= texts_.size(); ++text) {
    for (; call < calls_.size() && calls_[call].TextsBefore <= text; ++call) ReportCall(calls_[call]);
    if (text < texts_.size()) ReportText(texts_[text]);
  }
  Clear();
}

void CheckerError(const Root& node, const std::string& message) {
  if (LateReports* late = LateReportsInUse())
    late->Message(node, message);
  else
    SemanticErrorAt(node, message);
}

}  // namespace quarn
