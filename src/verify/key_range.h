#pragma once
// Key ranges of one table: boundaries taken from DM's side every so many
// rows of the key order, and the condition that selects the rows of one
// range on either server, with the bounds as bound parameters.
//
// A range holds the keys k with lo < k <= hi (either bound may be absent).
// A composite key compares lexicographically, written out as
//   k1 > ? OR (k1 = ? AND (k2 > ? OR (k2 = ? AND k3 > ?)))
// since not every server accepts a row-value comparison.

#include <optional>
#include <string>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"
#include "sqldb/value.h"
#include "verify/canonical.h"
#include "verify/resume_log.h"
#include "verify/row_merge.h"

namespace verify {

// One boundary key: its values as DM returned them, and their canonical
// forms (bound on MySQL, and shown).
struct KeyBound {
  std::vector<sqldb::Value> dm;
  std::vector<Canon> canon;
  std::string text;  // "(id=5)": names the range in the resume state
};

struct KeyRange {
  std::optional<KeyBound> lo;  // exclusive
  std::optional<KeyBound> hi;  // inclusive
  std::string name() const;    // "(id=5)..(id=9)", "..(id=5)", "(id=9).."
};

enum class Dialect { dm, mysql };

struct Condition {
  std::string sql;  // empty: every row
  std::vector<sqldb::Value> args;
};

// The condition of `r` on the plan's key columns for the dialect. On MySQL
// text keys compare as bytes (as the merge orders them) and decimals by
// exact value.
Condition range_condition(const TablePlan& plan, const KeyRange& r, Dialect d);

// The ranges of DM's table `from` (owner and table quoted) restricted by
// `where` (DM's syntax, or empty): a boundary after every `rows` keys, found
// by seeking from the previous boundary, so the server walks the key once.
sqldb::Result<std::vector<KeyRange>> sample_ranges(const sqldb::Context& ctx, const sqldb::DB& dm,
                                                   const std::string& from,
                                                   const std::string& where, const TablePlan& plan,
                                                   std::size_t rows);

// The ranges between boundaries found before (see bounds_of), as
// sample_ranges() made them; none when they do not fit the plan's key.
std::optional<std::vector<KeyRange>> ranges_between(const TablePlan& plan, KeyBounds bounds);

// The boundaries of ranges made by sample_ranges().
KeyBounds bounds_of(const std::vector<KeyRange>& ranges);

}  // namespace verify
