#pragma once
// The comparison of two ordered row streams, one per side. Each stream
// yields rows whose values follow the plan's columns, ordered by the key
// columns (the plan's first `key_count`) as compare_canon() orders them.
// Only the current row of each side is held, so memory does not grow with
// the table; a large object is reduced to its digest as it is read.
//
// Without a key the two streams are compared as multisets of row digests
// (128 bits each): a row adds one to its digest's count on the DM side and
// takes one away on the MySQL side. The sides are read in turn, so that
// equal tables stored in the same order keep the open counts few.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sqldb/result.h"
#include "sqldb/value.h"
#include "verify/canonical.h"
#include "verify/column_kind.h"
#include "verify/content_result.h"

namespace verify {

struct ColumnPlan {
  std::string name;     // as MySQL names it; shown in the log
  std::string dm_name;  // as DM's result names it
  ColumnKind kind = ColumnKind::text;
};

struct TablePlan {
  std::vector<ColumnPlan> columns{};  // key columns first, in key order
  std::size_t key_count = 0;          // 0: no usable key
};

// A stream of rows. next() answers false at the end; the row stays valid
// until the following call.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual sqldb::Result<bool> next() = 0;
  virtual const std::vector<sqldb::Value>& row() const = 0;
};

struct MergeOptions {
  std::size_t max_diffs = 10;
  // Called every so many rows; an error ends the comparison with it (the
  // deadline, a cancelled run).
  std::function<sqldb::Result<void>()> check{};
  // Told how many rows were compared since the last call.
  std::function<void(std::uint64_t)> progress{};
  // Batches of rows each side reads ahead on a thread of its own while the
  // merge runs; 0 reads on the merge's thread.
  std::size_t read_ahead = 0;
};

// The key of a canonical row as the log names it: "(id=5)", "(a=1, b='x')".
std::string key_text(const std::vector<Canon>& row, const TablePlan& plan);

sqldb::Result<ContentResult> merge_keyed(RowSource& dm, RowSource& mysql, const TablePlan& plan,
                                         const MergeOptions& options);

sqldb::Result<ContentResult> compare_multiset(RowSource& dm, RowSource& mysql,
                                              const TablePlan& plan, const MergeOptions& options);

}  // namespace verify
