#pragma once
// The comparison with the options a real migration asks for: several
// counts at once, name filters, going on past a failing table, tables that
// only MySQL has, and DM schemas that are empty where MySQL's are not.
//
// With default options Compare() does exactly what CompareSchemas() does:
// the same statements in the same order, the same log lines, the same
// errors. Whatever `parallel` is, log lines and results come in the order
// of the sequential run; only the order of the work changes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comparecounts/compare.h"
#include "comparecounts/name_filter.h"
#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"
#include "verify/content_result.h"
#include "verify/table_check.h"

namespace comparecounts {

enum class Outcome {
  counted,     // both sides counted
  failed,      // a count failed and the run went on (keep_going)
  missing_dm,  // a base table only MySQL has (both_sides)
};

// One table of a run.
struct TableResult {
  Result counts;  // Table: the DM name, or MySQL's for missing_dm
  Outcome outcome = Outcome::counted;
  bool dm_counted = true;  // false when DMCount means nothing
  bool mysql_counted = true;
  std::string error{};  // failed: the wrapped error text
  std::chrono::nanoseconds took{};
  // With content verification. Shared and immutable: a run of many
  // thousands of tables keeps every result until the report, and most runs
  // count only.
  std::shared_ptr<const verify::ContentResult> content{};

  bool matches() const {
    return outcome == Outcome::counted && counts.DMCount == counts.MySQLCount &&
           (!content || content->ok());
  }
};

// A schema where DM lists no base table while MySQL has some (strict).
struct EmptyOnDm {
  std::string schema;  // as the user typed it
  std::int64_t mysql_tables = 0;
};

struct Comparison {
  std::vector<TableResult> tables{};
  std::vector<EmptyOnDm> empty_on_dm{};
  bool content = false;  // rows were compared as well as counted
};

// Told what the run is doing, for a progress display. Calls may come from
// any worker thread at once.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void listing(const std::string& owner) = 0;
  // `n` more tables are queued for counting.
  virtual void queued(std::size_t n) = 0;
  virtual void counting(const std::string& schema, const std::string& table) = 0;
  virtual void counted(const std::string& schema, const std::string& table) = 0;
  // The table's rows are compared next; `rows` is the larger of its counts.
  virtual void comparing(const std::string& schema, const std::string& table, std::uint64_t rows) {
    (void)schema, (void)table, (void)rows;
  }
};

struct CompareOptions {
  int parallel = 1;  // counts at once, each on its own connection per side
  NameFilter filter{};
  bool keep_going = false;
  bool both_sides = false;
  bool strict = false;
  ProgressObserver* progress = nullptr;  // not owned; may be null
  // When set, every counted table's rows are compared too (its options:
  // differences named, -where conditions); not owned.
  const verify::ContentOptions* content = nullptr;
};

// Compares the schemas as CompareSchemas() does, under `options`. On an error
// no partial result is returned; with `parallel` above 1 the counts still
// running are cancelled first and the log holds the results that precede
// the failing table.
sqldb::Result<Comparison> Compare(const sqldb::Context& ctx, const sqldb::DB& dm,
                                  const sqldb::DB& mysql, std::span<const std::string> schemas,
                                  const CompareOptions& options);

}  // namespace comparecounts
