/*
 * A doubly linked list that owns its nodes: Append and Remove relink the ends and adjust Count
 * under Lock, while Clear also deletes the values.
 */
#include "quarn/linked_list.h"

namespace quarn {

QDLinkedList::~QDLinkedList() {
  QListNode* node = Head;
  while (node != nullptr) {
    QListNode* next = node->Next;
    delete node;
    node = next;
  }
}

QListNode* QDLinkedList::Append(QObject* value) {
  std::lock_guard<std::mutex> guard(Lock);
  auto* node = new QListNode{Tail, nullptr, value};
  if (Head == nullptr) {
    Head = node;
  } else {
    Tail->Next = node;
  }
  Tail = node;
  ++Count;
  return node;
}

// The node must belong to this list. A null Prev or Next marks an end, so Head or Tail moves
// instead.
void QDLinkedList::Remove(QListNode* node) {
  std::lock_guard<std::mutex> guard(Lock);
  if (node->Prev == nullptr) {
    Head = node->Next;
  } else {
    node->Prev->Next = node->Next;
  }
  if (node->Next == nullptr) {
    Tail = node->Prev;
  } else {
    node->Next->Prev = node->Prev;
  }
  --Count;
  delete node;
}

void QDLinkedList::Clear() {
  while (Tail != nullptr) {
    delete Tail->Value;
    Tail->Value = nullptr;
    Remove(Tail);
  }
}

}  // namespace quarn
