#pragma once
// Rows: the result of a query, read one row at a time.
//
//   SQLDB_ASSIGN_OR_RETURN(auto rows, db.query(ctx, "SELECT a, b FROM t WHERE c = ?", 7));
//   while (rows.next()) {
//     std::string a; sqldb::NullInt64 b;
//     SQLDB_RETURN_IF_ERROR(rows.scan(a, b));
//   }
//   SQLDB_RETURN_IF_ERROR(rows.err());
//
// A Rows holds its pooled connection until it is closed; reading past the
// last row, an iteration error, close() and the destructor all close it and
// give the connection back. A Rows is used by one thread.
//
// A statement that produced several result sets (a procedure call, a block
// with several queries) is read one set after the other:
//
//   do {
//     while (rows.next()) { ... }
//   } while (rows.next_result_set());
//   SQLDB_RETURN_IF_ERROR(rows.err());
//
// Reading past the last row of a set that another one follows keeps the
// rows open; next_result_set() answering false closes them.

#include <memory>
#include <string>
#include <vector>

#include "sqldb/convert.h"
#include "sqldb/driver.h"
#include "sqldb/pool.h"

namespace sqldb {

class Rows {
 public:
  Rows(std::shared_ptr<detail::Pool> pool, std::unique_ptr<detail::PooledConn> conn,
       std::unique_ptr<driver::Rows> rows, Context ctx);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Advances to the next row. False after the last row or on an error;
  // err() tells the two apart. The result is closed when it answers false.
  bool next();

  // Copies the current row's columns into `dest...`, one per column (see
  // convert.h for the destination types).
  template <typename... T>
  Result<void> scan(T&... dest) {
    SQLDB_RETURN_IF_ERROR(check_scan(sizeof...(T)));
    std::size_t i = 0;
    Result<void> r = ok();
    ((r = r ? scan_column(i++, dest) : r), ...);
    return r;
  }

  // Moves to the next result set, whose columns columns() then names.
  // False when none follows or on an error (see err()); the rows are then
  // closed.
  bool next_result_set();

  // The current row's values, as many as there are columns; valid until
  // the next step. For readers whose column count is known only at run time.
  const std::vector<Value>& values() const { return row_; }

  // The error that ended the iteration; reaching the end is not an error.
  Result<void> err() const;
  // Releases the result and its connection; safe to call more than once.
  Result<void> close();
  std::vector<std::string> columns() const;

 private:
  Result<void> check_scan(std::size_t n) const;
  template <typename T>
  Result<void> scan_column(std::size_t i, T& dest) {
    auto r = convert_assign(row_[i], dest);
    if (!r) return fail(scan_error(i, r.error()));
    return ok();
  }
  Error scan_error(std::size_t i, const Error& cause) const;
  // Whether a step may go ahead: false (and closed) once the rows are
  // closed or the context has ended.
  bool may_step();
  // Ends the iteration with `e` (the end of the rows is no error): closes,
  // answers false.
  bool stop(const Error& e);
  void release(const Error* err);

  std::shared_ptr<detail::Pool> pool_;
  std::unique_ptr<detail::PooledConn> conn_;
  std::unique_ptr<driver::Rows> rows_;
  Context ctx_;
  std::vector<Value> row_;
  std::vector<std::string> columns_;
  std::optional<Error> err_;
  bool has_row_ = false;
  bool closed_ = false;
};

// The outcome of a single-row read: the query's error, the no-rows error
// when the result is empty, or the first row (the rest is discarded).
class Row {
 public:
  explicit Row(Result<Rows> rows) : rows_(std::move(rows)) {}

  template <typename... T>
  Result<void> scan(T&... dest) {
    if (!rows_) return fail(rows_.error());
    Rows& rows = *rows_;
    if (!rows.next()) {
      SQLDB_RETURN_IF_ERROR(rows.err());
      return fail(no_rows_error());
    }
    auto r = rows.scan(dest...);
    auto c = rows.close();
    SQLDB_RETURN_IF_ERROR(r);
    return c;
  }

  // The query's error, if the query itself failed.
  Result<void> err() const {
    if (!rows_) return fail(rows_.error());
    return ok();
  }

 private:
  Result<Rows> rows_;
};

}  // namespace sqldb
