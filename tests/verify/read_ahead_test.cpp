// The merge with both sides read ahead on threads of their own: the same
// results as reading on the merge's thread, across batch boundaries.
#include <gtest/gtest.h>

#include "verify/row_merge.h"
#include "vector_source.h"

namespace verify {
namespace {

using sqldb::Value;
using testing::VectorSource;
using Rows = std::vector<std::vector<Value>>;

const TablePlan kPlan{{{"id", "ID", ColumnKind::number}, {"v", "V", ColumnKind::text}}, 1};

// A source that fails after `rows` rows.
class FailingSource final : public RowSource {
 public:
  explicit FailingSource(int rows) : rows_(rows) {}
  sqldb::Result<bool> next() override {
    if (at_ == rows_) return sqldb::fail(sqldb::Error("connection lost"));
    row_ = {Value(std::int64_t{at_++}), Value(std::string("x"))};
    return true;
  }
  const std::vector<Value>& row() const override { return row_; }

 private:
  int rows_, at_ = 0;
  std::vector<Value> row_;
};

TEST(ReadAhead, SameResultAsReadingInlineOverManyBatches) {
  // 2000 rows (several batches of either side), a difference of each kind
  // in different batches.
  Rows dm, my;
  for (std::int64_t k = 0; k < 2000; ++k) {
    if (k != 700) dm.push_back({Value(k), Value(std::string("v"))});
    if (k != 1500) my.push_back({Value(k), Value(std::string(k == 257 ? "w" : "v"))});
  }
  for (std::size_t ahead : {0, 1, 3}) {
    SCOPED_TRACE(ahead);
    VectorSource a(dm), b(my);
    MergeOptions o;
    o.max_diffs = 10;
    o.read_ahead = ahead;
    auto r = merge_keyed(a, b, kPlan, o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rows_compared, 1999u);
    EXPECT_EQ(r->word(), "missing_dm=1,missing_mysql=1,changed=1");
    ASSERT_EQ(r->diffs.size(), 3u);
    EXPECT_EQ(r->diffs[0].key, "(id=257)");
    EXPECT_EQ(r->diffs[1].key, "(id=700)");
    EXPECT_EQ(r->diffs[2].key, "(id=1500)");

    VectorSource c(dm), d(my);
    auto m = compare_multiset(c, d, kPlan, o);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->word(), "missing_dm=2,missing_mysql=2");
  }
}

TEST(ReadAhead, KeyOrderCheckedAcrossBatchBoundaries) {
  // Row 256 opens the second batch and is out of order with the last row
  // of the first.
  Rows rows;
  for (std::int64_t k = 0; k < 600; ++k) rows.push_back({Value(k == 256 ? 3 : k), Value("v")});
  VectorSource a(rows), b(rows);
  MergeOptions o;
  o.read_ahead = 2;
  auto r = merge_keyed(a, b, kPlan, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "DM 的行未按键 (id=3) 排序");
}

TEST(ReadAhead, SourceErrorEndsTheMergeAndEarlyEndStopsTheReader) {
  Rows rows;
  for (std::int64_t k = 0; k < 5000; ++k) rows.push_back({Value(k), Value("v")});
  MergeOptions o;
  o.read_ahead = 2;
  {
    VectorSource a(rows);
    FailingSource b(1000);
    auto r = merge_keyed(a, b, kPlan, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "connection lost");
  }
  {
    // The merge ends early (its check fails) while the readers still have
    // rows: they must stop, not wait forever on a full queue.
    VectorSource a(rows), b(rows);
    o.check = [] { return sqldb::Result<void>(sqldb::fail(sqldb::Error("cancelled"))); };
    auto r = merge_keyed(a, b, kPlan, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "cancelled");
  }
}

}  // namespace
}  // namespace verify
