#pragma once
// The driver side of the generic layer: what a database driver implements.
//
// Threading: the pool hands a Conn to one caller at a time; a Conn and every
// Stmt and Rows made from it are used by that caller only. Only close() of a
// Conn may be called from another thread (a deadline watcher does so).
//
// Errors: a driver answers Marker::bad_connection when a connection can no
// longer be used (closed, broken transport); the pool then discards it and
// retries the call on another connection. Rows::next answers
// Marker::end_of_rows after the last row.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace sqldb::driver {

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
  bool has_last_insert_id = false;
};

class Rows {
 public:
  virtual ~Rows() = default;
  virtual std::vector<std::string> columns() const = 0;
  // Fills `dest` (resized to the column count) with the next row, or answers
  // an error marked end_of_rows after the last one.
  virtual Result<void> next(std::vector<Value>& dest) = 0;
  // Releases the result; safe to call more than once.
  virtual Result<void> close() = 0;
  // Multiple result sets. has_next_result_set: whether another result set
  // follows the current one (an error of asking answers false).
  // next_result_set: moves to it, or answers end_of_rows when none follows.
  virtual bool has_next_result_set() { return false; }
  virtual Result<void> next_result_set() { return fail(end_of_rows_error()); }
};

class Stmt {
 public:
  virtual ~Stmt() = default;
  // Number of placeholders, or -1 when the driver does not know.
  virtual int num_input() const = 0;
  virtual Result<ExecResult> exec(const Context& ctx, std::span<const NamedValue> args) = 0;
  virtual Result<std::unique_ptr<Rows>> query(const Context& ctx,
                                              std::span<const NamedValue> args) = 0;
  virtual Result<void> close() = 0;
};

class Tx {
 public:
  virtual ~Tx() = default;
  virtual Result<void> commit() = 0;
  virtual Result<void> rollback() = 0;
};

struct TxOptions {
  int isolation = 0;  // 0: the driver's default
  bool read_only = false;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual Result<void> ping(const Context& ctx) = 0;
  virtual Result<std::unique_ptr<Stmt>> prepare(const Context& ctx, std::string_view sql) = 0;
  // Direct execution without a caller-visible statement.
  virtual Result<std::unique_ptr<Rows>> query(const Context& ctx, std::string_view sql,
                                              std::span<const NamedValue> args) = 0;
  virtual Result<ExecResult> exec(const Context& ctx, std::string_view sql,
                                  std::span<const NamedValue> args) = 0;
  virtual Result<std::unique_ptr<Tx>> begin(const Context& ctx, const TxOptions& opts) = 0;
  // Called before a pooled connection is reused; bad_connection discards it.
  virtual Result<void> reset_session(const Context&) { return ok(); }
  // Lets the driver accept, convert or reject one argument before use.
  virtual Result<void> check_named_value(NamedValue&) { return ok(); }
  // False once the connection should not be handed out again.
  virtual bool is_valid() const { return true; }
  // Idempotent; may be called from another thread to unblock a blocked call.
  virtual Result<void> close() = 0;
};

// A connector holds one parsed DSN and makes connections from it.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual Result<std::unique_ptr<Conn>> connect(const Context& ctx) = 0;
  // Called once when the pool closes.
  virtual void close() {}
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Parses the DSN and makes a connector; does not connect.
  virtual Result<std::shared_ptr<Connector>> open_connector(std::string_view dsn) = 0;
};

// Registers a driver under `name`; the first registration of a name wins and
// later ones are ignored. Drivers register from a static initialiser or from
// an explicit call at start-up.
void register_driver(std::string name, std::shared_ptr<Driver> driver);
std::shared_ptr<Driver> find_driver(std::string_view name);
std::vector<std::string> driver_names();

}  // namespace sqldb::driver
