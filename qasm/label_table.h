#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

// Where a label was defined: its code offset and its 1-based line.
struct LabelDefinition {
  int32_t Offset = 0;
  int64_t Line = 0;
};

// The labels defined so far: one open-addressing table keyed by the label
// number, at most half full, so that a lookup ends at a free slot soon.
class LabelTable {
 public:
  // The definition of [label], or nullopt.
  std::optional<LabelDefinition> Find(int32_t label) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = SlotOf(label);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.Definition.Line == 0) return std::nullopt;
      if (slot.Label == label) return slot.Definition;
    }
  }

  // Adds the definition (its Line is 1 or more) unless the label has one;
  // then returns false and sets [existing] to the one it has.
  bool TryAdd(int32_t label, LabelDefinition definition, LabelDefinition& existing) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = SlotOf(label);
    for (; slots_[i].Definition.Line != 0; i = (i + 1) & mask_)
      if (slots_[i].Label == label) {
        existing = slots_[i].Definition;
        return false;
      }
    slots_[i] = Slot{label, definition};
    ++count_;
    return true;
  }

 private:
  // Line 0: a free slot.
  struct Slot {
    int32_t Label = 0;
    LabelDefinition Definition;
  };

  size_t SlotOf(int32_t label) const {
    return static_cast<size_t>((uint64_t{static_cast<uint32_t>(label)} * 0x9e3779b97f4a7c15ull) >> shift_);
  }

  // Doubles the table (a power of two) and places every label again.
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (const Slot& slot : old) {
      if (slot.Definition.Line == 0) continue;
      size_t i = SlotOf(slot.Label);
      while (slots_[i].Definition.Line != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

}  // namespace quarn
