#include "compiler/ast.h"

#include <memory>
#include <vector>

namespace quarn {

namespace {
std::vector<std::unique_ptr<Root>>& Arena() {
  static std::vector<std::unique_ptr<Root>> arena;
  return arena;
}
}  // namespace

Root* AdoptNode(Root* node) {
  std::unique_ptr<Root> owned(node);
  Arena().push_back(std::move(owned));
  return node;
}

void ReleaseAllNodes() {
  Arena().clear();
  Arena().shrink_to_fit();
}

}  // namespace quarn
