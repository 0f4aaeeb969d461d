/*
 * Implements a chained hash table and its text hash. Construction takes a list of primes and uses
 * the largest as the bucket count; count and multiplier then stay fixed, since an entry is found
 * only in the bucket its hash chose. Insertion and lookup pick a bucket through HashIndex or
 * TextIndex and walk its list, which lengthens as entries are added.
 */
#include "quarn/hash_table.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "quarn/number_text.h"

namespace quarn {

namespace {

// A generator freshly seeded from the clock. The counter keeps two tables
// created within one clock tick from drawing from the same seed.
std::mt19937_64 ClockSeededGenerator() {
  static std::atomic<uint64_t> creations{0};
  const auto ticks = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seed{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32),
                     static_cast<uint32_t>(creations.fetch_add(1, std::memory_order_relaxed))};
  return std::mt19937_64(seed);
}

}  // namespace

int32_t StringHash(uint32_t size, int32_t multiplier, std::string_view text) noexcept {
  if (size == 0) return 0;
  const auto factor = static_cast<uint32_t>(multiplier);
  uint32_t h = 0;
  // The byte is read unsigned so that values of 128 and above add the same where char is signed.
  // With size 7 and multiplier 31, the text ab gives 97 * 31 + 98 = 3105, then 3105 mod 7 = 4.
  for (char c : text) h = h * factor + static_cast<unsigned char>(c);
  return static_cast<int32_t>(h % size);
}

QPrimes QHashTable::PrimesFor(int32_t capacity) {
  // Summed in 64 bits so a capacity near the Integer maximum cannot overflow. Capacity 100 gives
  // limit 132 and thus 131 buckets.
  const int64_t limit = static_cast<int64_t>(capacity) + 32;
  if (limit <= 2) return GetPrimes(32);
  return GetPrimes(limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit));
}

void QHashTable::CreateBuckets(const QPrimes& primes) {
  HashSize = static_cast<uint32_t>(primes.back());
  Buckets = std::make_unique<QDLinkedList[]>(HashSize);
}

QHashTable::QHashTable(int32_t capacity) {
  const QPrimes primes = PrimesFor(capacity);
  std::mt19937_64 generator = ClockSeededGenerator();
  std::uniform_int_distribution<size_t> pick(0, primes.size() - 1);
  HashKey = static_cast<uint32_t>(primes[pick(generator)]);
  CreateBuckets(primes);
}

QHashTable::QHashTable(int32_t capacity, uint32_t hashKey) : HashKey(hashKey) { CreateBuckets(PrimesFor(capacity)); }

QHashTable::~QHashTable() {
  // Each list's own destructor would free only the nodes; Clear also deletes the QHashValue
  // entries.
  for (uint32_t i = 0; i < HashSize; ++i) Buckets[i].Clear();
}

int32_t QHashTable::HashIndex(const Variant& key) const {
  switch (key.Kind()) {
    case VariantKind::String:
      return static_cast<int32_t>(TextIndex(key.StringValue()));
    case VariantKind::Integer: {
      // Fits in 64 bits for every 32-bit key and multiplier.
      const int64_t product = static_cast<int64_t>(key.IntegerValue()) * static_cast<int64_t>(HashKey);
      const int64_t size = HashSize;
      // The remainder takes the sign of the product: with key -1, HashKey 5 and 31 buckets it is
      // -5, and adding 31 gives bucket 26.
      return static_cast<int32_t>(((product % size) + size) % size);
    }
    default:
      return 0;
  }
}

QHashValue* QHashTable::FindValue(const Variant& key) const {
  const QDLinkedList& bucket = Buckets[static_cast<uint32_t>(HashIndex(key))];
  for (QListNode* node = bucket.GetHead(); node != nullptr; node = node->Next) {
    auto* entry = static_cast<QHashValue*>(node->Value);
    if (SameKey(entry->Key, key)) return entry;
  }
  return nullptr;
}

QHashValue* QHashTable::FindValue(std::string_view text) const {
  for (QListNode* node = Buckets[TextIndex(text)].GetHead(); node != nullptr; node = node->Next) {
    auto* entry = static_cast<QHashValue*>(node->Value);
    // An Integer key can share this bucket, so the kind is tested before the payload is read as
    // text.
    if (entry->Key.IsString() && entry->Key.StringValue() == text) return entry;
  }
  return nullptr;
}

void* QHashTable::Get(const Variant& key) const {
  QHashValue* entry = FindValue(key);
  // nullptr also comes back for an entry stored with null data; FindValue tells the two apart.
  return entry == nullptr ? nullptr : entry->Data;
}

void* QHashTable::Get(std::string_view text) const {
  QHashValue* entry = FindValue(text);
  return entry == nullptr ? nullptr : entry->Data;
}

bool QHashTable::Insert(const Variant& key, void* data) {
  if (FindValue(key) != nullptr) return false;
  auto entry = std::make_unique<QHashValue>(key, data);
  // The unique_ptr keeps the entry until it is linked, so a throwing Append does not leak it.
  Buckets[static_cast<uint32_t>(HashIndex(key))].Append(entry.get());
  entry.release();
  return true;
}

void QHashTable::PrintStatistics() const {
  int64_t total = 0;
  for (uint32_t i = 0; i < HashSize; ++i) total += Buckets[i].GetCount();
  const float load = static_cast<float>(static_cast<double>(total) / static_cast<double>(HashSize));
  std::string text = "Hash size " + std::to_string(HashSize) + " with key " + std::to_string(HashKey) + "\n";
  text += "Total hash items : " + std::to_string(total) + "\n";
  text += "Load factor : " + FormatFixed4(load) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace quarn
