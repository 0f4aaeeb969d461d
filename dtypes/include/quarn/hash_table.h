#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "quarn/linked_list.h"
#include "quarn/primes.h"
#include "quarn/q_object.h"
#include "quarn/variant.h"

namespace quarn {

// One entry of a QHashTable: its own copy of the key and the stored object,
// which the entry does not own.
class QHashValue : public QObject {
 public:
  QHashValue(const Variant& key, void* data) : Key(key), Data(data) {}

  Variant Key;
  void* Data;
};

// The text hash: h = h * multiplier + byte over the bytes of [text], in
// unsigned 32-bit arithmetic, then h mod [size] read unsigned, so the result
// lies in 0..size-1. A size of 0 gives 0.
int32_t StringHash(uint32_t size, int32_t multiplier, std::string_view text) noexcept;

// A chained hash table keyed by Variant values. Keys are equal under SameKey:
// the same kind and the same value, so keys of different kinds never match
// (the Integer 1 and the String "1" are two keys). The table owns its entries
// and their key copies, never the objects stored in Data.
class QHashTable : public QObject {
 public:
  // HashSize is the largest prime below [capacity] + 32 and HashKey a prime
  // below it, drawn at random from a clock-seeded generator. A capacity so
  // small that no prime is left (below -29) is treated as capacity 0; one
  // within 32 of the Integer maximum is capped there.
  explicit QHashTable(int32_t capacity);
  // The same table with the multiplier fixed to [hashKey], for reproducible
  // bucket layouts.
  QHashTable(int32_t capacity, uint32_t hashKey);
  QHashTable(const QHashTable&) = delete;
  QHashTable& operator=(const QHashTable&) = delete;
  ~QHashTable() override;

  // Writes the bucket count with the key, the number of entries and the load
  // factor, one line each, to standard output.
  virtual void PrintStatistics() const;

  // Stores [data] under [key] unless the key is present already; the first
  // entry is kept. Returns whether [data] was stored.
  bool Insert(const Variant& key, void* data);

  // The object stored under [key], or nullptr.
  void* Get(const Variant& key) const;
  // Lookup of a String key by its bytes, without building a Variant.
  void* Get(std::string_view text) const;
  template <class T>
  T* GetAs(std::string_view text) const {
    return static_cast<T*>(Get(text));
  }
  template <class T>
  T* GetAs(const Variant& key) const {
    return static_cast<T*>(Get(key));
  }

  // The entry for [key], or nullptr.
  QHashValue* FindValue(const Variant& key) const;
  QHashValue* FindValue(std::string_view text) const;

  // The bucket of [key]: the text hash for Strings, key * HashKey mod
  // HashSize (non-negative) for Integers, 0 for every other kind.
  int32_t HashIndex(const Variant& key) const;

  uint32_t GetHashSize() const noexcept { return HashSize; }
  uint32_t GetHashKey() const noexcept { return HashKey; }
  // Bucket [index], which must be below GetHashSize().
  const QDLinkedList& Bucket(uint32_t index) const { return Buckets[index]; }

 private:
  static QPrimes PrimesFor(int32_t capacity);
  void CreateBuckets(const QPrimes& primes);

  // StringHash for this table's size and key, inlined for lookups by name.
  uint32_t TextIndex(std::string_view text) const noexcept {
    uint32_t h = 0;
    for (char c : text) h = h * HashKey + static_cast<unsigned char>(c);
    return h % HashSize;
  }

  uint32_t HashSize = 0;
  uint32_t HashKey = 0;
  std::unique_ptr<QDLinkedList[]> Buckets;
};

}  // namespace quarn
