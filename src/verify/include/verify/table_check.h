#pragma once
// The content comparison of one table between DM and MySQL: the columns
// both sides have, matched by name without regard to case; the key from
// DM's catalogue (the primary key, else the first unique key of NOT NULL
// columns); both sides read in key order and merged (row_merge.h), a large
// table in key ranges that may run at once (key_range.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"
#include "verify/content_result.h"
#include "verify/resume_log.h"
#include "verify/row_merge.h"
#include "verify/worker_slots.h"

namespace verify {

struct TableRef {
  std::string schema;       // as the user typed it; MySQL's schema
  std::string owner;        // DM's schema, upper case
  std::string table;        // DM's name
  std::string mysql_table;  // MySQL's name
};

struct ContentOptions {
  std::size_t max_diffs = 10;
  // Restricts both sides' reads: a condition in MySQL's syntax and the
  // same condition for DM. Empty: the whole table.
  std::function<sqldb::Result<std::pair<std::string, std::string>>(const TableRef&)> where{};
  std::function<void(std::uint64_t)> progress{};
  // The MySQL pool the rows are read through, when not the one given to
  // check_table(): one that streams results, so that a large table is
  // never held by the client whole. Not owned.
  const sqldb::DB* mysql_rows = nullptr;
  // Rows per key range of a keyed table; 0 compares the table as one range.
  std::size_t range_rows = 0;
  // The slots the run's comparisons share; null runs the ranges one after
  // another on the caller's thread. Not owned.
  WorkerSlots* slots = nullptr;
  // Where finished ranges and tables are recorded and found again; not
  // owned, may be null.
  ResumeLog* resume = nullptr;
  // Row batches each side reads ahead (see MergeOptions).
  std::size_t read_ahead = 4;
};

// The plan for the table: its comparable columns and key. Columns that
// cannot be compared are named in `skipped` with the reason.
struct Discovered {
  TablePlan plan;
  std::vector<std::string> skipped;
};
sqldb::Result<Discovered> discover(const sqldb::Context& ctx, const sqldb::DB& dm,
                                   const sqldb::DB& mysql, const TableRef& t);

sqldb::Result<ContentResult> check_table(const sqldb::Context& ctx, const sqldb::DB& dm,
                                         const sqldb::DB& mysql, const TableRef& t,
                                         const ContentOptions& options);

// A name as a delimited identifier: "a""b" for DM, `a``b` for MySQL.
std::string dm_quoted(std::string_view name);
std::string mysql_quoted(std::string_view name);

}  // namespace verify
