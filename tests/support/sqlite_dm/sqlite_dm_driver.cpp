#include "support/sqlite_dm/sqlite_dm_driver.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "cli/duration.h"

namespace testsupport {
namespace {

using sqldb::Error;
using sqldb::fail;
using sqldb::ok;
using sqldb::Result;
using sqldb::Value;
namespace driver = sqldb::driver;

// Parsed once from the DSN and copied into every connector and connection.
struct Settings {
  std::string dir;
  bool no_views = false;
  bool null_count = false;
  std::chrono::nanoseconds query_delay{0};
};

// Doubles each embedded double quote, so a"b becomes "a""b".
std::string quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Doubles each embedded single quote, so it's becomes 'it''s'.
std::string literal(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Holds the rows in memory, so the SQLite statement can be finalized before the rows are returned.
class MaterializedRows final : public driver::Rows {
 public:
  MaterializedRows(std::vector<std::string> cols, std::vector<std::vector<Value>> rows)
      : cols_(std::move(cols)), rows_(std::move(rows)) {}
  std::vector<std::string> columns() const override { return cols_; }
  Result<void> next(std::vector<Value>& dest) override {
    if (i_ >= rows_.size()) return fail(sqldb::end_of_rows_error());
    dest = rows_[i_++];
    return ok();
  }
  Result<void> close() override { return ok(); }

 private:
  std::vector<std::string> cols_;
  std::vector<std::vector<Value>> rows_;
  std::size_t i_ = 0;
};

// The step ignores its inputs and the final step always yields NULL, so the overridden count
// returns NULL.
void null_count_step(sqlite3_context*, int, sqlite3_value**) {}
void null_count_final(sqlite3_context* c) { sqlite3_result_null(c); }

class Conn final : public driver::Conn {
 public:
  Conn(sqlite3* db, Settings s) : db_(db), s_(std::move(s)) {}
  // The destructor owns the handle, and close() does nothing, so the database lives as long as the
  // Conn.
  ~Conn() override { sqlite3_close(db_); }

  Result<void> ping(const sqldb::Context& ctx) override {
    if (auto e = ctx.err()) return fail(*e);
    return ok();
  }
  Result<std::unique_ptr<driver::Stmt>> prepare(const sqldb::Context&, std::string_view) override {
    return fail(Error("dm(sqlite): prepare is not supported"));
  }
  Result<std::unique_ptr<driver::Rows>> query(const sqldb::Context& ctx, std::string_view sql,
                                              std::span<const sqldb::NamedValue> args) override {
    if (auto e = ctx.err()) return fail(*e);
    // Waits on a child context until its timeout ends it. Only the outer context's error fails the
    // query, so the child's own timeout is expected.
    if (s_.query_delay.count() > 0) {
      auto [dctx, cancel] = ctx.with_timeout(s_.query_delay);
      std::stop_source never;
      (void)dctx.wait(never.get_token());
      cancel();
      if (auto outer = ctx.err()) return fail(*outer);
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK) {
      return fail(Error(fmt::format("dm(sqlite): {}", sqlite3_errmsg(db_))));
    }
    // Finalizes the statement on every return path, including bind and step failures.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    for (const auto& a : args) {
      // The ordinal is used directly as SQLite's parameter index, which starts at 1.
      int i = a.ordinal;
      if (auto* s = std::get_if<std::string>(&a.value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text before the bind returns.
        sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else if (auto* n = std::get_if<std::int64_t>(&a.value)) {
        sqlite3_bind_int64(st, i, *n);
      } else if (sqldb::is_null(a.value)) {
        sqlite3_bind_null(st, i);
      } else {
        return fail(Error("dm(sqlite): unsupported argument type"));
      }
    }
    std::vector<std::string> cols;
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) cols.emplace_back(sqlite3_column_name(st, i));
    std::vector<std::vector<Value>> rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail(Error(fmt::format("dm(sqlite): {}", sqlite3_errmsg(db_))));
      std::vector<Value> row;
      for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(st, i)}); break;
          case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, i)); break;
          case SQLITE_NULL: row.emplace_back(sqldb::Null{}); break;
          // Text and blob columns both become strings, sized by column_bytes, so embedded NULs are
          // kept.
          default: {
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    return std::unique_ptr<driver::Rows>(
        std::make_unique<MaterializedRows>(std::move(cols), std::move(rows)));
  }
  Result<driver::ExecResult> exec(const sqldb::Context& ctx, std::string_view sql,
                                  std::span<const sqldb::NamedValue> args) override {
    // Runs through query and drops the rows; sqlite3_changes then counts the rows changed by the
    // latest statement on this handle.
    SQLDB_ASSIGN_OR_RETURN(auto rows, query(ctx, sql, args));
    return driver::ExecResult{sqlite3_changes(db_), 0, false};
  }
  Result<std::unique_ptr<driver::Tx>> begin(const sqldb::Context&,
                                            const driver::TxOptions&) override {
    return fail(Error("dm(sqlite): transactions are not supported"));
  }
  Result<void> close() override { return ok(); }

 private:
  sqlite3* db_;
  Settings s_;
};

class Connector final : public driver::Connector {
 public:
  explicit Connector(Settings s) : s_(std::move(s)) {}
  Result<std::unique_ptr<driver::Conn>> connect(const sqldb::Context& ctx) override {
    if (auto e = ctx.err()) return fail(*e);
    sqlite3* db = nullptr;
    // A handle may still be returned when opening fails, so it is closed here.
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
      sqlite3_close(db);
      return fail(Error("dm(sqlite): cannot open"));
    }
    // Created before the setup steps, so any error return below destroys it and closes the
    // database.
    auto conn = std::make_unique<Conn>(db, s_);
    std::vector<std::string> schemas;
    std::error_code ec;
    // With the error_code overload, a missing or unreadable directory is reported after the loop
    // instead of thrown.
    for (const auto& entry : std::filesystem::directory_iterator(s_.dir, ec)) {
      if (entry.path().extension() == ".db") schemas.push_back(entry.path().stem().string());
    }
    if (ec) return fail(Error(fmt::format("dm(sqlite): {}: {}", s_.dir, ec.message())));
    std::string tables, views;
    for (const auto& name : schemas) {
      std::string file = (std::filesystem::path(s_.dir) / (name + ".db")).string();
      SQLDB_RETURN_IF_ERROR(
          run(db, fmt::format("ATTACH DATABASE {} AS {}", literal(file), quote(name))));
      // Each further schema joins both view bodies with UNION ALL.
      if (!tables.empty()) {
        tables += " UNION ALL ";
        views += " UNION ALL ";
      }
      // ALL_TABLES lists views as well as tables, with the schema name as OWNER.
      tables += fmt::format(
          "SELECT {} AS OWNER, name AS TABLE_NAME FROM {}.sqlite_master WHERE type IN ('table', "
          "'view')",
          literal(name), quote(name));
      views += fmt::format(
          "SELECT {} AS OWNER, name AS VIEW_NAME FROM {}.sqlite_master WHERE type = 'view'",
          literal(name), quote(name));
    }
    // With no .db files, WHERE 0 keeps the column names but returns no rows.
    if (tables.empty()) {
      tables = "SELECT NULL AS OWNER, NULL AS TABLE_NAME WHERE 0";
      views = "SELECT NULL AS OWNER, NULL AS VIEW_NAME WHERE 0";
    }
    SQLDB_RETURN_IF_ERROR(run(db, "CREATE TEMP VIEW ALL_TABLES AS " + tables));
    if (!s_.no_views) SQLDB_RETURN_IF_ERROR(run(db, "CREATE TEMP VIEW ALL_VIEWS AS " + views));
    if (s_.null_count) {
      sqlite3_create_function(db, "count", 0, SQLITE_UTF8, nullptr, nullptr, null_count_step,
                              null_count_final);
    }
    return std::unique_ptr<driver::Conn>(std::move(conn));
  }

 private:
  // Runs SQL without collecting rows and copies SQLite's message into the Error before freeing it.
  static Result<void> run(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      Error e(fmt::format("dm(sqlite): {}", msg ? msg : "error"));
      sqlite3_free(msg);
      return fail(e);
    }
    return ok();
  }
  Settings s_;
};

class Driver final : public driver::Driver {
 public:
  Result<std::shared_ptr<driver::Connector>> open_connector(std::string_view dsn) override {
    constexpr std::string_view kPrefix = "sqlite://";
    if (!dsn.starts_with(kPrefix)) {
      return fail(Error("dm(sqlite): invalid DSN, want sqlite://DIR[?options]"));
    }
    dsn.remove_prefix(kPrefix.size());
    Settings s;
    auto q = dsn.find('?');
    s.dir = std::string(dsn.substr(0, q));
    // Options follow '?' as key=value pairs joined by '&'. A key without '=' gets an empty value,
    // so a bare noviews leaves the flag false.
    std::string_view query = q == std::string_view::npos ? "" : dsn.substr(q + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view kv = query.substr(0, amp);
      query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
      auto eq = kv.find('=');
      std::string_view k = kv.substr(0, eq);
      std::string_view v = eq == std::string_view::npos ? "" : kv.substr(eq + 1);
      if (k == "noviews") {
        s.no_views = v == "1";
      } else if (k == "nullcount") {
        s.null_count = v == "1";
      } else if (k == "querydelay") {
        auto d = cli::parse_duration(v);
        if (!d) return fail(d.error());
        s.query_delay = *d;
      } else {
        // Any unknown key fails the whole DSN.
        return fail(Error(fmt::format("dm(sqlite): unknown option {}", k)));
      }
    }
    return std::shared_ptr<driver::Connector>(std::make_shared<Connector>(std::move(s)));
  }
};

}  // namespace

// Returns a new driver instance on each call.
std::shared_ptr<driver::Driver> make_sqlite_dm_driver() { return std::make_shared<Driver>(); }

void register_sqlite_dm_driver() { driver::register_driver("dm", make_sqlite_dm_driver()); }

}  // namespace testsupport
