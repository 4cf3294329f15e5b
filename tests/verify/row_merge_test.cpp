/*
 * Tests the keyed row merge and the unordered multiset comparison. Each test feeds two in-memory
 * row streams, DM first and MySQL second, and checks the ContentResult counts, its word() summary
 * and the named diffs. kPlan makes the first two columns the key, so rows are paired by (id,
 * name). Number columns compare by value, so "1.50" and 1.5 match.
 */
#include "verify/row_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vector_source.h"

namespace verify {
namespace {

using sqldb::Value;
using ::testing::ElementsAre;
using testing::VectorSource;
using Rows = std::vector<std::vector<Value>>;
using Kind = RowDiff::Kind;

Value i(std::int64_t v) { return Value(v); }
Value s(std::string v) { return Value(std::move(v)); }

// Key (id number, name text), one value column.
const TablePlan kPlan{{{"id", "ID", ColumnKind::number},
                       {"name", "NAME", ColumnKind::text},
                       {"amount", "AMOUNT", ColumnKind::number}},
                      2};

// On an error the EXPECT fails and an empty ContentResult is returned, so the test's own
// assertions report the mismatch instead of crashing.
ContentResult merge(Rows dm, Rows mysql, std::size_t max_diffs = 10) {
  VectorSource a(std::move(dm)), b(std::move(mysql));
  auto r = merge_keyed(a, b, kPlan, {max_diffs});
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : ContentResult{};
}

TEST(RowMerge, NamesMissingAndChangedRowsByCompositeKey) {
  // Numbers order by value (9 before 10) and text byte-wise ("B" before "a").
  const Rows dm = {
      {i(1), s("B"), s("1.50")}, {i(1), s("a"), i(2)}, {i(9), s("x"), i(3)}, {i(10), s("x"), i(4)}};
  // Text "1" matches key 1 and "1.5" equals "1.50", so row (1,B) is unchanged. Keys (1,B), (9,x)
  // and (10,x) pair up, and only (9,x) differs: amount 3 against 30.
  const Rows my = {{s("1"), s("B"), s("1.5")},
                   {i(1), s("b"), i(2)},
                   {i(9), s("x"), i(30)},
                   {i(10), s("x"), i(4)},
                   {i(11), s("y"), i(5)}};
  ContentResult r = merge(dm, my);
  EXPECT_EQ(r.rows_compared, 4u);
  EXPECT_EQ(r.missing_on_mysql, 1u);
  EXPECT_EQ(r.missing_on_dm, 2u);
  EXPECT_EQ(r.changed, 1u);
  EXPECT_EQ(r.word(), "missing_dm=2,missing_mysql=1,changed=1");
  // Diffs come in key order: (1,'a') before (1,'b') byte-wise, then 9, then 11.
  EXPECT_THAT(r.diffs,
              ElementsAre(RowDiff{Kind::missing_on_mysql, "(id=1, name='a')"},
                          RowDiff{Kind::missing_on_dm, "(id=1, name='b')"},
                          RowDiff{Kind::changed, "(id=9, name='x')", {{"amount", "3", "30"}}},
                          RowDiff{Kind::missing_on_dm, "(id=11, name='y')"}));
}

TEST(RowMerge, EqualTablesAndEmptyTables) {
  // Integer 1 and text "1.0" are equal in a number column, so the word is OK.
  EXPECT_EQ(merge({{i(1), s("a"), i(1)}}, {{i(1), s("a"), s("1.0")}}).word(), "OK");
  EXPECT_EQ(merge({}, {}).word(), "OK");
  ContentResult only_mysql = merge({}, {{i(1), s("a"), i(1)}});
  EXPECT_EQ(only_mysql.missing_on_dm, 1u);
}

TEST(RowMerge, MaxDiffsLimitsTheNamesNotTheCounts) {
  Rows dm, my;
  for (int k = 0; k < 25; ++k) {
    dm.push_back({i(k), s("a"), i(k)});
    my.push_back({i(k), s("a"), i(k + 1)});
  }
  // All 25 changed rows are counted, but only the first 3 in key order are named, so the third is
  // k=2. A limit of 0 names none.
  ContentResult r = merge(dm, my, 3);
  EXPECT_EQ(r.changed, 25u);
  ASSERT_EQ(r.diffs.size(), 3u);
  EXPECT_EQ(r.diffs[2].key, "(id=2, name='a')");
  EXPECT_TRUE(merge(dm, my, 0).diffs.empty());
}

TEST(RowMerge, RowsOutOfKeyOrderEndTheComparison) {
  // A server that orders the key differently would otherwise make every
  // row look missing.
  VectorSource a(Rows{{i(2), s("a"), i(1)}, {i(1), s("a"), i(1)}});
  VectorSource b(Rows{{i(1), s("a"), i(1)}, {i(2), s("a"), i(1)}});
  auto r = merge_keyed(a, b, kPlan, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "DM 的行未按键 (id=1, name='a') 排序");
}

TEST(RowMerge, CheckErrorStopsTheMerge) {
  Rows rows;
  for (int k = 0; k < 10000; ++k) rows.push_back({i(k), s("a"), i(k)});
  VectorSource a(rows), b(rows);
  MergeOptions o;
  // The check callback's error is returned unchanged as the result of the merge.
  o.check = [] {
    return sqldb::Result<void>(sqldb::fail(sqldb::Error("context deadline exceeded")));
  };
  auto r = merge_keyed(a, b, kPlan, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
}

TEST(Multiset, CountsRowsByDigestWithDuplicates) {
  // A key count of 0 means there is no key, so rows are compared as a multiset.
  const TablePlan plan{{{"a", "A", ColumnKind::number}, {"b", "B", ColumnKind::text}}, 0};
  auto run = [&](Rows dm, Rows my) {
    VectorSource a(std::move(dm)), b(std::move(my));
    auto r = compare_multiset(a, b, plan, {});
    EXPECT_TRUE(r);
    return *r;
  };
  // Same rows in another order, written differently.
  EXPECT_EQ(run({{i(1), s("a")}, {i(2), s("b")}, {i(1), s("a")}},
                {{s("2.0"), s("b")}, {i(1), s("a")}, {i(1), s("a")}})
                .word(),
            "OK");
  // A duplicate lost, a value changed: counts only, no names.
  ContentResult r =
      run({{i(1), s("a")}, {i(1), s("a")}, {i(2), s("b")}}, {{i(1), s("a")}, {i(2), s("c")}});
  EXPECT_FALSE(r.keyed);
  // DM holds (1,a) twice plus (2,b), and MySQL holds (1,a) and (2,c). One (1,a) and (2,b) are
  // missing on MySQL, and (2,c) is missing on DM.
  EXPECT_EQ(r.missing_on_mysql, 2u);
  EXPECT_EQ(r.missing_on_dm, 1u);
  EXPECT_EQ(r.word(), "missing_dm=1,missing_mysql=2");
  EXPECT_TRUE(r.diffs.empty());
  // Field framing: ("ab", "") is not ("a", "b"); ('', NULL) is not (NULL, '').
  const TablePlan texts{{{"b", "B", ColumnKind::text}, {"c", "C", ColumnKind::text}}, 0};
  const Value nil{sqldb::Null{}};
  // Field boundaries and NULL are kept apart in the digest, so none of the four rows matches.
  VectorSource a(Rows{{s("ab"), s("")}, {s(""), nil}}), b(Rows{{s("a"), s("b")}, {nil, s("")}});
  auto framed = compare_multiset(a, b, texts, {});
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->missing_on_dm, 2u);
  EXPECT_EQ(framed->missing_on_mysql, 2u);
}

}  // namespace
}  // namespace verify
