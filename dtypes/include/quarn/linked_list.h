#pragma once

#include <cstdint>
#include <mutex>

#include "quarn/q_object.h"

namespace quarn {

// One link of a QDLinkedList. The node refers to its Value; only the list's
// Clear frees it.
struct QListNode {
  QListNode* Prev = nullptr;
  QListNode* Next = nullptr;
  QObject* Value = nullptr;
};

// A doubly linked list with its own lock. Append and Remove relink under the
// lock; reading (GetCount, walking from Head) takes no lock.
class QDLinkedList {
 public:
  QDLinkedList() = default;
  QDLinkedList(const QDLinkedList&) = delete;
  QDLinkedList& operator=(const QDLinkedList&) = delete;
  // Frees the nodes still linked, never their values.
  ~QDLinkedList();

  // Adds a node holding [value] at the tail and returns it.
  QListNode* Append(QObject* value);
  // Unlinks [node], which must belong to this list, and frees it. The node's
  // Value is left alive.
  void Remove(QListNode* node);
  // Frees every value and every node, tail first: the newest value goes first.
  void Clear();

  int32_t GetCount() const noexcept { return Count; }
  QListNode* GetHead() const noexcept { return Head; }
  QListNode* GetTail() const noexcept { return Tail; }

 private:
  QListNode* Head = nullptr;
  QListNode* Tail = nullptr;
  int32_t Count = 0;
  std::mutex Lock;
};

}  // namespace quarn
