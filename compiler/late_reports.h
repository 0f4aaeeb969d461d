#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/ast.h"

namespace quarn {

struct Env_Entry;

// The checker's diagnostics of the functions checked while the parse goes
// on. The parse's own diagnostics come first, so these wait until the whole
// program has been read and are then reported in the order they were
// found. What declarations still to come may change is decided only then:
// the parameter count a call is held to, and whether a member's owner is
// declared.
class LateReports {
 public:
  // While set, the checker's diagnostics come here (SemanticErrorAt).
  bool Active = false;
  // Set by MemberOwner: the code of the function checked depends on a
  // declaration still to come.
  bool OwnerPending = false;

  // A diagnostic at [node]; sets the error flag at once.
  void Message(const Root& node, std::string message);
  // The argument count check of [call] with [given] arguments.
  void CallArity(const Expr_Call& call, const Env_Entry& callee, int32_t given);
  // The owner check of [member], whose owner is not declared yet.
  void MemberOwner(const Expr_External& member);

  // Reports everything in order and forgets it.
  void Flush();
  void Clear() {
    texts_ = {};
    calls_ = {};
  }

 private:
  // A file of 0 stands for the file the scanner reads when reported, as for
  // a node without a file.
  struct Place {
    int32_t Line = 0;
    uint32_t File = 0;
  };
  struct Text {
    Place At;
    bool Owner = false;  // Value is a member's owner (f:obj), else the message
    std::string Value;
  };
  // Calls are many: each is kept small, with the number of texts before it.
  struct Call {
    const Env_Entry* Callee;
    int32_t Given;
    Place At;
    uint32_t TextsBefore;
  };
  static Place PlaceOf(const Root& node);
  static void Report(const Place& at, const std::string& message);
  static void ReportText(const Text& text);
  static void ReportCall(const Call& call);

  std::vector<Text> texts_;
  std::vector<Call> calls_;
};

// A diagnostic of the checker at [node]: SemanticErrorAt, or kept for later
// while the reports are active.
void CheckerError(const Root& node, const std::string& message);

}  // namespace quarn
