// The SQL and arguments that select one key range on either server.
#include "verify/key_range.h"

#include <gtest/gtest.h>

namespace verify {
namespace {

using sqldb::Value;

// A bound holds DM's own key values plus canonical texts; each canon entry here gets a leading
// false flag.
KeyBound bound(std::vector<Value> dm, std::vector<std::string> canon) {
  KeyBound b;
  b.dm = std::move(dm);
  for (auto& c : canon) b.canon.push_back(Canon{false, std::move(c)});
  return b;
}

TEST(KeyRange, CompositeKeyRangeOnBothServers) {
  // Two key columns, a and b, and a value column v; only the first key_count (2) columns appear in
  // the conditions.
  const TablePlan plan{{{"a", "A", ColumnKind::number},
                        {"b", "B", ColumnKind::text},
                        {"v", "V", ColumnKind::number}},
                       2};
  const KeyRange r{bound({Value(std::int64_t{1}), Value("x")}, {"1", "x"}),
                   bound({Value(std::int64_t{5}), Value("B")}, {"5", "B"})};
  const Condition dm = range_condition(plan, r, Dialect::dm);
  // The lower end is exclusive and the upper inclusive, expanded column by column: a row is above
  // (1,'x') if A > 1, or A = 1 and B > 'x'. Each placeholder takes its own argument, so the prefix
  // value 1 is bound twice.
  EXPECT_EQ(dm.sql,
            R"(("A" > ? OR ("A" = ? AND ("B" > ?))) AND ("A" < ? OR ("A" = ? AND ("B" <= ?))))");
  EXPECT_EQ(dm.args,
            (std::vector<Value>{Value(std::int64_t{1}), Value(std::int64_t{1}), Value("x"),
                                Value(std::int64_t{5}), Value(std::int64_t{5}), Value("B")}));
  // MySQL compares the text key as bytes, as the merge orders it.
  const Condition my = range_condition(plan, r, Dialect::mysql);
  // MySQL names take backticks, and only the text key column is cast to BINARY.
  EXPECT_EQ(my.sql,
            "(`a` > ? OR (`a` = ? AND (CAST(`b` AS BINARY) > ?))) AND "
            "(`a` < ? OR (`a` = ? AND (CAST(`b` AS BINARY) <= ?)))");
  KeyRange named = r;
  named.lo->text = "(a=1, b='x')";
  named.hi->text = "(a=5, b='B')";
  // name() joins the two bound texts with "..", and a missing end is left blank.
  EXPECT_EQ(named.name(), "(a=1, b='x')..(a=5, b='B')");
  named.hi.reset();
  EXPECT_EQ(named.name(), "(a=1, b='x')..");
}

TEST(KeyRange, OpenEndsAndMySqlBindings) {
  const TablePlan dec{{{"d", "D", ColumnKind::number}}, 1};
  // A decimal bound is bound as its exact text, cast on MySQL; an integer
  // as an integer; no bound at all selects every row.
  const Condition first =
      range_condition(dec, KeyRange{std::nullopt, bound({Value("1.5")}, {"1.5"})}, Dialect::mysql);
  // Without a lower end only the upper half remains, and its argument is the canonical text.
  EXPECT_EQ(first.sql, "(`d` <= CAST(? AS DECIMAL(65,30)))");
  EXPECT_EQ(first.args, std::vector<Value>{Value("1.5")});
  const Condition last =
      range_condition(dec, KeyRange{bound({Value("12")}, {"12"}), std::nullopt}, Dialect::mysql);
  EXPECT_EQ(last.sql, "(`d` > ?)");
  // The argument comes from the canonical text "12", not DM's value, and is bound as an int64.
  EXPECT_EQ(last.args, std::vector<Value>{Value(std::int64_t{12})});
  // With neither end the condition is empty.
  EXPECT_EQ(range_condition(dec, KeyRange{}, Dialect::dm).sql, "");

  const TablePlan when{{{"t", "T", ColumnKind::datetime}, {"b", "B", ColumnKind::binary}}, 2};
  const Condition my = range_condition(
      when,
      KeyRange{bound({Value("x"), Value("y")}, {"2024-01-02 03:04:05.000001", "ab"}), std::nullopt},
      Dialect::mysql);
  // MySQL's arguments come from the canon texts, not DM's "x" and "y": the datetime text is bound
  // twice, and the binary key is bound as the bytes of "ab".
  EXPECT_EQ(my.args, (std::vector<Value>{Value("2024-01-02 03:04:05.000001"),
                                         Value("2024-01-02 03:04:05.000001"),
                                         Value(sqldb::Bytes{'a', 'b'})}));
}

TEST(KeyRange, RangesRebuiltFromRecordedBounds) {
  const TablePlan plan{{{"a", "A", ColumnKind::number}, {"b", "B", ColumnKind::text}}, 2};
  const KeyBounds bounds{{Value(std::int64_t{1}), Value("x")},
                         {Value(std::int64_t{5}), Value("B")}};
  // Two recorded bounds give three adjacent ranges: before the first, between the two, and after
  // the last.
  auto ranges = ranges_between(plan, bounds);
  ASSERT_TRUE(ranges);
  std::vector<std::string> names;
  for (const KeyRange& r : *ranges) names.push_back(r.name());
  EXPECT_EQ(names, (std::vector<std::string>{"..(a=1, b='x')", "(a=1, b='x')..(a=5, b='B')",
                                             "(a=5, b='B').."}));
  // The canonical text of a text key keeps its case, 'B'.
  EXPECT_EQ(ranges->back().lo->canon[1].text, "B");
  // bounds_of turns the ranges back into exactly the recorded bounds.
  EXPECT_EQ(bounds_of(*ranges), bounds);

  // No bounds gives a single range over the whole table.
  auto whole = ranges_between(plan, {});
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ((*whole)[0].name(), "..");
  // Bounds of another key's width, or values that are no key of its kinds.
  EXPECT_FALSE(ranges_between(plan, {{Value(std::int64_t{1})}}));
  EXPECT_FALSE(ranges_between(plan, {{Value("one"), Value("x")}}));
}

}  // namespace
}  // namespace verify
