#pragma once

#include <algorithm>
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

// The labels defined so far. A compiler numbers its labels from 0 up, so a
// label not far above the number defined so far is held in a row indexed by
// the label itself; any other one goes to an open-addressing table keyed by
// the label number, at most half full, so that a lookup ends at a free slot
// soon. A label is held in one of the two: adding looks in both first. The
// row, of 8-byte entries, is at most about four times as long as there are
// labels.
class LabelTable {
 public:
  // The definition of [label], or nullopt.
  std::optional<LabelDefinition> Find(int32_t label) const {
    if (InRow(label)) {
      const RowEntry& entry = row_[static_cast<size_t>(label)];
      if (entry.Line != 0) return LabelDefinition{entry.Offset, entry.Line};
    }
    if (slots_.empty()) return std::nullopt;
    for (size_t i = SlotOf(label);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.Line == 0) return std::nullopt;
      if (slot.Label == label) return slot.Definition();
    }
  }

  // Adds the definition (its Line is 1 or more) unless the label has one;
  // then returns false and sets [existing] to the one it has.
  bool TryAdd(int32_t label, LabelDefinition definition, LabelDefinition& existing) {
    if (std::optional<LabelDefinition> found = Find(label)) {
      existing = *found;
      return false;
    }
    const bool rowLine = definition.Line <= int64_t{UINT32_MAX};
    if (!InRow(label) && rowLine && label >= 0 && static_cast<size_t>(label) < 2 * count_ + kFirstRow)
      row_.resize(std::max({static_cast<size_t>(label) + 1, 2 * row_.size(), kFirstRow}));
    ++count_;
    if (InRow(label) && rowLine) {
      row_[static_cast<size_t>(label)] = RowEntry{definition.Offset, static_cast<uint32_t>(definition.Line)};
      return true;
    }
    if ((spread_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{label, definition});
    ++spread_;
    return true;
  }

 private:
  static constexpr size_t kFirstRow = 1024;

  // A label held in the row; Line 0: none. A line beyond 32 bits sends its
  // label to the table.
  struct RowEntry {
    int32_t Offset = 0;
    uint32_t Line = 0;
  };

  // Line 0: a free slot.
  struct Slot {
    Slot() = default;
    Slot(int32_t label, LabelDefinition definition) : Label(label), Offset(definition.Offset), Line(definition.Line) {}
    LabelDefinition Definition() const { return {Offset, Line}; }

    int32_t Label = 0;
    int32_t Offset = 0;
    int64_t Line = 0;
  };

  bool InRow(int32_t label) const { return static_cast<uint32_t>(label) < row_.size(); }

  size_t SlotOf(int32_t label) const {
    return static_cast<size_t>((uint64_t{static_cast<uint32_t>(label)} * 0x9e3779b97f4a7c15ull) >> shift_);
  }

  void Place(const Slot& slot) {
    size_t i = SlotOf(slot.Label);
    while (slots_[i].Line != 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  // Doubles the table (a power of two) and places every label again.
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (const Slot& slot : old)
      if (slot.Line != 0) Place(slot);
  }

  std::vector<RowEntry> row_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;   // labels held
  size_t spread_ = 0;  // of them in slots_
};

}  // namespace quarn
