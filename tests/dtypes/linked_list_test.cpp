/*
 * Checks the links, the count and above all the ownership rules of a doubly linked list. Removing
 * a node or destroying the list leaves the values alive, while Clear frees them. Each tracked
 * value writes its name to a shared record when destroyed, which lets the tests see what was freed
 * and in which order. A test that makes values must therefore end by clearing the list or deleting
 * them itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quarn/linked_list.h"

namespace quarn {
namespace {

// A value that records its own destruction.
class Tracked : public QObject {
 public:
  Tracked(std::string name, std::vector<std::string>& freed) : name_(std::move(name)), freed_(freed) {}
  ~Tracked() override { freed_.push_back(name_); }

 private:
  std::string name_;
  // Held by reference, so the record must outlive every value that writes to it.
  std::vector<std::string>& freed_;
};

class LinkedListTest : public ::testing::Test {
 protected:
  Tracked* Make(const char* name) { return new Tracked(name, freed); }

  // Declared before the list so that it is destroyed after it.
  std::vector<std::string> freed;
  QDLinkedList list;
};

TEST_F(LinkedListTest, AppendLinksAtTheTail) {
  QListNode* a = list.Append(Make("A"));
  QListNode* b = list.Append(Make("B"));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetHead(), a);
  EXPECT_EQ(list.GetTail(), b);
  EXPECT_EQ(a->Prev, nullptr);
  EXPECT_EQ(a->Next, b);
  EXPECT_EQ(b->Prev, a);
  EXPECT_EQ(b->Next, nullptr);
  list.Clear();
}

TEST_F(LinkedListTest, RemovingTheOnlyNodeEmptiesTheList) {
  Tracked* value = Make("A");
  list.Remove(list.Append(value));
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(freed.empty()) << "Remove must not free the value";
  delete value;
}

TEST_F(LinkedListTest, RemovingHeadMiddleAndTailRelinksNeighbours) {
  // The test keeps these pointers because removed values are its own to delete. Once A, C and D
  // are out, Clear can free only B.
  Tracked* values[] = {Make("A"), Make("B"), Make("C"), Make("D")};
  QListNode* nodes[4];
  for (int i = 0; i < 4; ++i) nodes[i] = list.Append(values[i]);

  list.Remove(nodes[0]);
  EXPECT_EQ(list.GetHead(), nodes[1]);
  EXPECT_EQ(nodes[1]->Prev, nullptr);

  list.Remove(nodes[2]);
  EXPECT_EQ(nodes[1]->Next, nodes[3]);
  EXPECT_EQ(nodes[3]->Prev, nodes[1]);

  list.Remove(nodes[3]);
  EXPECT_EQ(list.GetTail(), nodes[1]);
  EXPECT_EQ(nodes[1]->Next, nullptr);
  EXPECT_EQ(list.GetCount(), 1);

  list.Clear();
  EXPECT_EQ(freed, std::vector<std::string>{"B"});
  delete values[0];
  delete values[2];
  delete values[3];
}

TEST_F(LinkedListTest, ClearFreesValuesNewestFirst) {
  list.Append(Make("A"));
  list.Append(Make("B"));
  list.Append(Make("C"));
  list.Clear();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
}

TEST_F(LinkedListTest, DestroyingAListLeavesItsValuesAlive) {
  Tracked* value = Make("A");
  {
    QDLinkedList other;
    other.Append(value);
    // A null value is allowed and still takes a node.
    other.Append(nullptr);
  }
  EXPECT_TRUE(freed.empty());
  delete value;
}

TEST_F(LinkedListTest, ConcurrentAppendsAndRemovesKeepTheListWhole) {
  constexpr int kPerThread = 20000;
  auto work = [this] {
    for (int i = 0; i < kPerThread; ++i) {
      QListNode* node = list.Append(nullptr);
      // Each thread removes only nodes it appended itself. Half of its 20000 appends stay, so both
      // threads together leave 20000, which is kPerThread.
      if (i % 2 == 0) list.Remove(node);
    }
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  int walked = 0;
  QListNode* previous = nullptr;
  for (QListNode* node = list.GetHead(); node != nullptr; node = node->Next) {
    // Starting from null, this checks that the head has no predecessor and that every back link
    // matches the forward walk.
    EXPECT_EQ(node->Prev, previous);
    previous = node;
    ++walked;
  }
  EXPECT_EQ(list.GetTail(), previous);
  EXPECT_EQ(walked, kPerThread);
  EXPECT_EQ(list.GetCount(), kPerThread);
  list.Clear();
}

}  // namespace
}  // namespace quarn
