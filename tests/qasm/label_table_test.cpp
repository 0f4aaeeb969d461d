// The assembler's label table against a plain map: labels a compiler numbers
// from 0 up, labels far above them, negative ones, labels that were added
// far above the dense ones and came within their reach later, and labels on
// lines past 32 bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qasm/label_table.h"

namespace quarn::testing {
namespace {

struct LabelCase {
  std::string Name;
  std::vector<int32_t> Labels;  // added in this order, each on its own line
  int64_t FirstLine = 1;
};

std::vector<int32_t> Range(int32_t from, int32_t to, int32_t step = 1) {
  std::vector<int32_t> labels;
  for (int32_t label = from; label < to; label += step) labels.push_back(label);
  return labels;
}

std::vector<int32_t> Join(std::vector<std::vector<int32_t>> parts) {
  std::vector<int32_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST(LabelTable, AgreesWithAMap) {
  const std::vector<LabelCase> cases = {
      {"counting up", Range(0, 5000)},
      {"negative", Range(-4999, 1)},
      {"sparse", Range(1, 2'000'000'000, 7'777'777)},
      {"far label later reached", Join({{5000, 3000, 2'147'483'647}, Range(0, 6000), {5000, 3000}})},
      {"every label twice", Join({Range(0, 3000, 3), Range(0, 3000, 3), Range(100'000, 200'000, 97)})},
      {"extremes", {INT32_MIN, -1, 0, INT32_MAX, INT32_MIN, 0, -1, INT32_MAX}},
      {"lines past 32 bits", Join({Range(0, 3000), Range(0, 3000, 5)}), int64_t{UINT32_MAX} - 1500},
  };
  for (const LabelCase& test : cases) {
    LabelTable table;
    std::map<int32_t, LabelDefinition> expected;
    int64_t line = test.FirstLine - 1;
    for (int32_t label : test.Labels) {
      ++line;
      const LabelDefinition definition{static_cast<int32_t>(line % 1'000'000 * 3), line};
      LabelDefinition existing;
      const bool added = table.TryAdd(label, definition, existing);
      const auto known = expected.find(label);
      ASSERT_EQ(added, known == expected.end()) << test.Name << ": label " << label << " on line " << line;
      if (added) {
        expected[label] = definition;
      } else {
        EXPECT_EQ(existing.Line, known->second.Line) << test.Name << ": label " << label;
        EXPECT_EQ(existing.Offset, known->second.Offset) << test.Name << ": label " << label;
      }
    }
    for (const auto& [label, definition] : expected) {
      const auto found = table.Find(label);
      ASSERT_TRUE(found.has_value()) << test.Name << ": label " << label;
      EXPECT_EQ(found->Line, definition.Line) << test.Name << ": label " << label;
      EXPECT_EQ(found->Offset, definition.Offset) << test.Name << ": label " << label;
    }
    for (int32_t missing : {-7, 6001, 1'000'000, INT32_MAX - 1}) {
      const bool held = table.Find(missing).has_value();
      EXPECT_EQ(held, expected.contains(missing)) << test.Name << ": " << missing;
    }
  }
}

}  // namespace
}  // namespace quarn::testing
