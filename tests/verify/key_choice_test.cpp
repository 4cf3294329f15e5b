// Which key a content check walks, from what DM's catalogue tells.
#include "verify/key_choice.h"

#include <gtest/gtest.h>

namespace verify {
namespace {

using Names = std::vector<std::string>;

TEST(KeyChoice, PrimaryKeyElseFirstUniqueKeyOfNotNullColumns) {
  const std::vector<UniqueKey> unique{
      {"UNQ_A", {"EMAIL"}},           // nullable
      {"UNQ_B", {"CODE", "REGION"}},  // REGION nullable
      {"UNQ_C", {"REGION", "NO"}},    // REGION nullable here too
      {"UNQ_D", {"NO", "CODE"}},     {"UNQ_E", {"ID"}},
  };
  struct Case {
    const char* what;
    Names primary;
    std::vector<UniqueKey> unique;
    std::set<std::string> not_null;
    Names key;
  } cases[] = {
      {"the primary key wins over any unique key", {"ID"}, unique, {"ID", "NO", "CODE"}, {"ID"}},
      // A primary key is NOT NULL whatever the catalogue says of its columns.
      {"primary key columns need no NOT NULL", {"B", "A"}, unique, {}, {"B", "A"}},
      {"nullable unique keys are passed by", {}, unique, {"ID", "NO", "CODE"}, {"NO", "CODE"}},
      {"a wholly NOT NULL first unique key", {}, unique, {"EMAIL", "CODE", "NO"}, {"EMAIL"}},
      {"no unique key of NOT NULL columns", {}, unique, {"CODE", "NO2"}, {}},
      {"no key at all", {}, {}, {"ID"}, {}},
      {"NOT NULL is matched by the exact name", {}, {{"UNQ", {"id"}}}, {"ID"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_key(c.primary, c.unique, c.not_null), c.key) << c.what;
  }
}

}  // namespace
}  // namespace verify
