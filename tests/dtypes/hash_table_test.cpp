/*
 * Checks the prime sieve and the hash table that takes its bucket count and its random hash key
 * from primes. Tables built with an explicit key of 31 have predictable buckets, so those tests
 * name exact indexes; tables built from a capacity alone draw a key, and their tests rely only on
 * what holds for any key. Stored values are bare pointers, mostly to variables of the test itself,
 * so the table must not free them. Lookups by Variant and by plain text have to agree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quarn/hash_table.h"

namespace quarn {
namespace {

struct SizeCase {
  int32_t capacity;
  uint32_t hashSize;
  size_t primeCount;
};

// The bucket count is the largest prime below capacity + 32. For 128 the limit is 160, which has
// 37 primes below it, the last being 157.
constexpr SizeCase kSizes[] = {{0, 31, 11}, {128, 157, 37}, {256, 283, 61}, {1024, 1051, 177}};

// The limit itself is excluded, so a limit of 3 gives only 2, and a limit of 2 or less gives
// nothing.
TEST(PrimesTest, SieveGivesThePrimesBelowTheLimit) {
  EXPECT_EQ(GetPrimes(20), (QPrimes{2, 3, 5, 7, 11, 13, 17, 19}));
  EXPECT_EQ(GetPrimes(3), (QPrimes{2}));
  EXPECT_TRUE(GetPrimes(2).empty());
  EXPECT_TRUE(GetPrimes(-5).empty());
  // Squares of primes are the first numbers each pass of the sieve must clear.
  EXPECT_EQ(GetPrimes(50).back(), 47);
  const QPrimes upTo10000 = GetPrimes(10000);
  EXPECT_EQ(upTo10000.size(), 1229u);
  for (const SizeCase& c : kSizes) EXPECT_EQ(GetPrimes(c.capacity + 32).size(), c.primeCount);
}

TEST(HashTableTest, HashSizeIsTheLargestPrimeBelowCapacityPlus32) {
  for (const SizeCase& c : kSizes) {
    const QHashTable table(c.capacity);
    EXPECT_EQ(table.GetHashSize(), c.hashSize) << c.capacity;
  }
  // A small negative capacity still leaves primes: -1 gives a limit of 31 and so 29, and -29 gives
  // a limit of 3 and so 2.
  EXPECT_EQ(QHashTable(-1).GetHashSize(), 29u);
  EXPECT_EQ(QHashTable(-29).GetHashSize(), 2u);
}

TEST(HashTableTest, CapacityWithoutPrimesIsTreatedAsZero) {
  // -30 gives a limit of 2, the first with no prime below it. The table then falls back to 31
  // buckets, since with none there would be nowhere to insert.
  for (int32_t capacity : {-30, -1000, INT32_MIN}) {
    QHashTable table(capacity);
    EXPECT_EQ(table.GetHashSize(), 31u);
    table.Insert(Variant::String("x"), &table);
    EXPECT_EQ(table.Get("x"), &table);
  }
}

TEST(HashTableTest, RandomKeyCoversEveryPrimeBelowTheLimit) {
  const QPrimes primes = GetPrimes(32);
  std::set<uint32_t> seen;
  // Each new table draws one key from the 11 primes below 32. The loop ends once all have been
  // seen; with even draws, 2000 tries make a miss practically impossible.
  for (int i = 0; i < 2000 && seen.size() < primes.size(); ++i) {
    const uint32_t key = QHashTable(0).GetHashKey();
    EXPECT_NE(std::find(primes.begin(), primes.end(), static_cast<int32_t>(key)), primes.end()) << key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), primes.size()) << "2 and 31 included";
}

struct HashCase {
  const char* text;
  int32_t bucket;
};

// The hash is h = h * 31 + byte, kept to 32 bits, and the bucket is its remainder by the table
// size. For "abc" this gives 97, 3105 and 96354, and 96354 % 157 is 113.
TEST(StringHashTest, RollingHashReadUnsigned) {
  const HashCase cases[] = {{"", 0}, {"abc", 113}, {"main", 15}, {"test.cod", 104}};
  for (const HashCase& c : cases) EXPECT_EQ(StringHash(157, 31, c.text), c.bucket) << c.text;
  // "test.cod" has the top bit set; a signed remainder would be negative.
  uint32_t h = 0;
  for (char ch : std::string("test.cod")) h = h * 31 + static_cast<unsigned char>(ch);
  EXPECT_NE(h & 0x80000000u, 0u);
  // Bytes above 127 count as unsigned values.
  EXPECT_EQ(StringHash(157, 31, "\xFF"), 255 % 157);
  // A table size of zero must return 0 instead of dividing by it.
  EXPECT_EQ(StringHash(0, 31, "abc"), 0);
}

class FixedTableTest : public ::testing::Test {
 protected:
  // Capacity 128 gives 157 buckets, so with key 31 the text buckets equal the StringHash results
  // above.
  QHashTable table{128, 31};
  int a = 1;
  int b = 2;
};

TEST_F(FixedTableTest, BucketIndexByKind) {
  EXPECT_EQ(table.HashIndex(Variant::String("abc")), 113);
  EXPECT_EQ(table.HashIndex(Variant::String("main")), 15);
  EXPECT_EQ(table.HashIndex(Variant::String("test.cod")), 104);
  // An integer is multiplied by the hash key before the remainder is taken: 10 * 31 = 310, bucket
  // 153.
  EXPECT_EQ(table.HashIndex(Variant::Integer(10)), 310 % 157);
  EXPECT_EQ(table.HashIndex(Variant::Boolean(true)), 0);
  EXPECT_EQ(table.HashIndex(Variant::Double(3.5)), 0);
  EXPECT_EQ(table.HashIndex(Variant::Null()), 0);
}

TEST(HashIndexTest, IntegerKeysAlwaysLandInsideTheTable) {
  const QHashTable table(128, 4294967291u);
  for (int32_t key : {INT32_MIN, -1, -157, 0, 1, 69273667, INT32_MAX}) {
    const int32_t index = table.HashIndex(Variant::Integer(key));
    EXPECT_GE(index, 0) << key;
    EXPECT_LT(index, 157) << key;
  }
  // -31 % 157 is negative in C++, so the table size has to be added, which gives 126.
  EXPECT_EQ(QHashTable(128, 31).HashIndex(Variant::Integer(-1)), 157 - 31);
}

TEST_F(FixedTableTest, FirstInsertWins) {
  EXPECT_TRUE(table.Insert(Variant::String("main"), &a));
  EXPECT_FALSE(table.Insert(Variant::String("main"), &b));
  // The refused insert must neither add a second entry nor replace the first pointer.
  EXPECT_EQ(table.Bucket(15).GetCount(), 1);
  EXPECT_EQ(table.Get(Variant::String("main")), &a);
  EXPECT_EQ(table.GetAs<int>("main"), &a);
}

TEST_F(FixedTableTest, KeysAreCaseSensitiveAndKindStrict) {
  table.Insert(Variant::String("main"), &a);
  table.Insert(Variant::Integer(1), &b);
  EXPECT_EQ(table.Get(Variant::String("Main")), nullptr);
  EXPECT_EQ(table.Get("Main"), nullptr);
  EXPECT_EQ(table.Get(Variant::String("1")), nullptr);
  EXPECT_EQ(table.Get(Variant::Double(1)), nullptr);
  EXPECT_EQ(table.Get(Variant::Integer(1)), &b);
  EXPECT_EQ(table.Get("absent"), nullptr);
  EXPECT_EQ(table.FindValue(Variant::String("absent")), nullptr);
}

TEST_F(FixedTableTest, TextLookupMatchesVariantLookup) {
  // Passed as a C string, "a\0b" ends at its zero byte and is stored as "a", so the loop below
  // leaves it out.
  for (const char* name : {"main", "cos", "", "a\0b", "test.cod"}) table.Insert(Variant::String(name), &a);
  // The explicit length keeps the zero byte inside the key. A lookup of "x" must then fail, which
  // shows that whole lengths are compared.
  const std::string withZero("x\0y", 3);
  table.Insert(Variant::String(withZero), &b);
  for (const char* name : {"main", "cos", "", "test.cod"}) {
    EXPECT_EQ(table.FindValue(name), table.FindValue(Variant::String(name))) << name;
    EXPECT_NE(table.FindValue(name), nullptr) << name;
  }
  EXPECT_EQ(table.Get(withZero), &b);
  EXPECT_EQ(table.Get(std::string_view("x")), nullptr);
}

// Both kinds hash to bucket 0, so only the key comparison tells the entries apart.
TEST_F(FixedTableTest, BooleanAndDoubleKeysShareBucketZero) {
  table.Insert(Variant::Boolean(true), &a);
  table.Insert(Variant::Double(2.5), &b);
  EXPECT_EQ(table.Bucket(0).GetCount(), 2);
  EXPECT_EQ(table.Get(Variant::Boolean(true)), &a);
  EXPECT_EQ(table.Get(Variant::Double(2.5)), &b);
  EXPECT_EQ(table.Get(Variant::Boolean(false)), nullptr);
}

TEST_F(FixedTableTest, EntryKeepsItsOwnKeyCopy) {
  {
    const Variant key = Variant::String("cos");
    table.Insert(key, &a);
  }
  const QHashValue* entry = table.FindValue("cos");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Key.StringValue(), "cos");
  EXPECT_EQ(entry->Data, &a);
}

struct StatisticsCase {
  int entries;
  const char* loadLine;
};

TEST(HashStatisticsTest, PrintsSizeKeyCountAndLoad) {
  // The load is entries divided by 157 buckets: 1 gives 0.0064 and 400 gives 2.5478. It may exceed
  // 1 because buckets hold chains.
  const StatisticsCase cases[] = {{0, "0.0000"}, {1, "0.0064"}, {157, "1.0000"}, {400, "2.5478"}};
  for (const StatisticsCase& c : cases) {
    QHashTable table(128, 31);
    for (int i = 0; i < c.entries; ++i) table.Insert(Variant::Integer(i), nullptr);
    ::testing::internal::CaptureStdout();
    table.PrintStatistics();
    const std::string expected = "Hash size 157 with key 31\nTotal hash items : " + std::to_string(c.entries) +
                                 "\nLoad factor : " + c.loadLine + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  }
}

}  // namespace
}  // namespace quarn
