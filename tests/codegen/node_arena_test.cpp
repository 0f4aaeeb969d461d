// Giving back the nodes made since a mark: those before it stay as they
// were, the room after it is used again, and a mark in an earlier block
// gives back the blocks after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ast.h"

namespace quarn {
namespace {

// Nodes that own memory, so that a node not destroyed shows as a leak.
Expr_String* NewText(NodeArena& arena, int i) {
  auto* node = NewNodeIn<Expr_String>(arena);
  node->Text = "a text longer than the short-string room " + std::to_string(i);
  return node;
}

struct Case {
  const char* Name;
  int Before;  // nodes before the mark
  int After;   // nodes after it
  // Whether names are kept aside for some nodes: only then must every node
  // be looked at when nodes are given back.
  bool Detached;
};

class NodeArenaMarks : public ::testing::TestWithParam<Case> {};

TEST_P(NodeArenaMarks, ReleaseToGivesBackOnlyWhatCameAfter) {
  NodeArena arena;
  std::vector<Expr_String*> kept;
  for (int i = 0; i < GetParam().Before; ++i) kept.push_back(NewText(arena, i));
  auto* id = NewNodeIn<Expr_Id>(arena);
  if (GetParam().Detached) arena.SetDetachedName(*id, "kept:name");
  const NodeArena::Mark mark = arena.Place();
  const Root* firstAfter = nullptr;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < GetParam().After; ++i) {
      auto* gone = NewNodeIn<Expr_Id>(arena);
      if (GetParam().Detached) arena.SetDetachedName(*gone, "gone");
      NewText(arena, i);
      // The room after the mark is used again.
      if (i == 0 && round == 0) firstAfter = gone;
      if (i == 0) {
        EXPECT_EQ(gone, firstAfter);
      }
    }
    arena.ReleaseTo(mark);
  }
  for (int i = 0; i < GetParam().Before; ++i)
    EXPECT_EQ(kept[i]->Text, "a text longer than the short-string room " + std::to_string(i));
  EXPECT_EQ(arena.DetachedName(*id), GetParam().Detached ? "kept:name" : "");
  auto* fresh = NewNodeIn<Expr_Id>(arena);
  EXPECT_EQ(arena.DetachedName(*fresh), "");
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

// A block holds tens of thousands of these nodes: 200,000 span several.
INSTANTIATE_TEST_SUITE_P(Cases, NodeArenaMarks,
                         ::testing::Values(Case{"EmptyArena", 0, 10, true}, Case{"WithinABlock", 100, 100, true},
                                           Case{"AcrossBlocks", 100, 200000, true},
                                           Case{"MarkInALaterBlock", 200000, 200000, true},
                                           Case{"EmptyArenaNoNamesAside", 0, 10, false},
                                           Case{"WithinABlockNoNamesAside", 100, 100, false},
                                           Case{"AcrossBlocksNoNamesAside", 100, 200000, false},
                                           Case{"MarkInALaterBlockNoNamesAside", 200000, 200000, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// Each node given back is told to [forget] before it goes.
TEST(NodeArenaMarks, ForgetSeesEveryNodeGivenBack) {
  static int forgotten;
  forgotten = 0;
  NodeArena arena;
  NewText(arena, 0);
  const NodeArena::Mark mark = arena.Place();
  for (int i = 0; i < 50000; ++i) NewText(arena, i);
  arena.ReleaseTo(mark, [](const Root& node) { forgotten += Is<Expr_String>(&node) ? 1 : 1000000; });
  EXPECT_EQ(forgotten, 50000);
}

}  // namespace
}  // namespace quarn
