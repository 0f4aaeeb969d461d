#pragma once

#include <memory>
#include <optional>

#include "compiler/compilation.h"

namespace quarn::testing {

// A compilation of a test's own, the one under way on its thread while the
// object lives; Restart replaces it by a fresh one.
class TestCompilation {
 public:
  TestCompilation() { Restart(); }
  TestCompilation(const TestCompilation&) = delete;
  TestCompilation& operator=(const TestCompilation&) = delete;

  void Restart() {
    scope_.reset();
    compilation_ = std::make_unique<Compilation>();
    scope_.emplace(*compilation_);
  }
  Compilation& operator*() const { return *compilation_; }
  Compilation* operator->() const { return compilation_.get(); }

 private:
  std::unique_ptr<Compilation> compilation_;
  std::optional<CompilationScope> scope_;
};

}  // namespace quarn::testing
