#pragma once
// dmsim's store: one SQLite database per DM schema, and the sessions and
// statements that run DM-dialect SQL on it.
//
// Each schema is a SQLite database: a file "<DIR>/<SCHEMA>.db" when the
// engine has a data directory, otherwise a shared in-memory database that
// lives as long as the engine. A session works on a SQLite connection whose
// main database is the session's current schema, with every other schema
// attached under its own name and the catalogue views of catalog.h as
// temporary views. SQLite allows ten attached databases, so one engine holds
// at most eleven schemas.
//
// Every SQLite call runs under the engine's one mutex, but for one: a lone
// read (a query outside a transaction) on a file store steps through its
// rows and encodes them without it, so that sessions read side by side as
// on a real server; WAL keeps such a reader and any writer apart, and the
// session's connection is only ever used by its own thread. Results are
// read to the end inside execute(), so no SQLite cursor stays open between
// requests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "added_key.h"
#include "column_type.h"
#include "server_error.h"
#include "session_setting.h"
#include "sql_text.h"
#include "statement_log.h"
#include "transaction.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dmserver {

struct Column {
  std::string name;
  std::string table;   // may be empty
  std::string schema;  // may be empty
  ColumnType type;
  bool nullable = true;
};

// One bound parameter value.
struct BindValue {
  enum class Kind { null, integer, real, text, bytes };
  Kind kind = Kind::null;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // text or bytes

  static BindValue null_value() { return {}; }
  static BindValue integer(std::int64_t v) { return {Kind::integer, v, 0, {}}; }
  static BindValue real(double v) { return {Kind::real, 0, v, {}}; }
  static BindValue text(std::string v) { return {Kind::text, 0, 0, std::move(v)}; }
  static BindValue bytes(std::string v) { return {Kind::bytes, 0, 0, std::move(v)}; }
};

// The current row of a result, valid during RowSink::row only.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* stmt) : stmt_(stmt) {}
  StorageClass storage(int col) const;
  std::int64_t integer(int col) const;
  double real(int col) const;
  std::string_view text(int col) const;
  std::string_view bytes(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

// Receives a query's columns once (typed from the first row when there is
// one), then every row in order.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void columns(const std::vector<Column>& cols) = 0;
  virtual void row(const RowReader& row) = 0;
  // The sink of the next result of the same text (a block with several
  // queries); nullptr drops that result.
  virtual RowSink* further_result() { return nullptr; }
};

struct ExecOutcome {
  StatementKind kind = StatementKind::other;
  std::int64_t update_count = 0;  // affected rows, or the number of rows of a query
  std::int64_t last_rowid = 0;
  std::string schema;  // the session's schema after the statement
  std::optional<SessionSetting> setting;  // what an ALTER SESSION changed
};

class Engine;
class EngineSession;

// A prepared statement of a session. Not thread-safe; used by the session's
// thread only, and must not outlive its session.
class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  StatementKind kind() const { return kind_; }
  const std::string& text() const { return dm_sql_; }
  int param_count() const { return param_count_; }
  // Columns as known at prepare time (expression columns provisionally
  // VARCHAR); execute() refreshes them from the first row.
  const std::vector<Column>& columns() const { return columns_; }
  bool is_query() const { return !columns_.empty(); }
  // The type of each marker's column where the text is a plain INSERT
  // (insert_params.h); empty when the markers are not described.
  const std::vector<ColumnType>& param_types() const { return param_types_; }

  // Sets the values of the next execution (one per marker).
  SimResult<void> bind(std::vector<BindValue> values);
  SimResult<ExecOutcome> execute(RowSink& sink);

 private:
  friend class EngineSession;
  struct Connection;
  Statement(EngineSession& session, std::string dm_sql);

  EngineSession& session_;
  std::string dm_sql_;
  StatementKind kind_ = StatementKind::other;
  int param_count_ = 0;
  std::vector<Column> columns_;
  std::vector<ColumnType> param_types_;
  std::shared_ptr<Connection> conn_;
  sqlite3_stmt* first_ = nullptr;  // the first statement of the text
  std::string tail_;               // further statements, run after the first
  std::vector<BindValue> binds_;
  std::string operand_;  // the schema of SET SCHEMA / CREATE SCHEMA
  SessionSetting setting_;  // of ALTER SESSION
  std::optional<AddedKey> added_key_;  // of ALTER TABLE ... ADD CONSTRAINT, run in its place
};

// One client session: its user and current schema.
class EngineSession {
 public:
  EngineSession(Engine& engine, std::string user);
  ~EngineSession();

  const std::string& user() const { return user_; }
  const std::string& schema() const { return schema_; }
  Engine& engine() { return engine_; }

  SimResult<std::unique_ptr<Statement>> prepare(std::string_view dm_sql);
  // Makes `name` the current schema; fails when it does not exist or a
  // transaction is open (its connection names the schema).
  SimResult<void> set_schema(const std::string& name);

  // The auto-commit mode of the client's latest request (transaction.h).
  void set_auto_commit(bool on);
  // The rollback request: ends the open transaction, if any.
  SimResult<void> rollback();
  std::int32_t trx_status() const;

 private:
  friend class Statement;
  // The connection for the current schema and schema list, opened anew when
  // either changed. Caller holds the engine mutex.
  SimResult<std::shared_ptr<Statement::Connection>> connection();

  Engine& engine_;
  std::string user_;
  std::string schema_;
  Transaction txn_;  // runs on conn_, which stays while it is open
  std::shared_ptr<Statement::Connection> conn_;
};

// A statement of a script that failed: the line it begins on (from 1) and
// the server's error.
struct ScriptError : ServerError {
  std::size_t line = 0;
};

class Engine {
 public:
  // `data_dir` empty: in-memory schemas. Otherwise every "*.db" file in the
  // directory is a schema, and new schemas are created there.
  explicit Engine(std::string data_dir = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Opens the existing schemas of the data directory.
  SimResult<void> open();
  // Creates schema `name`; succeeds when it exists already.
  SimResult<void> create_schema(const std::string& name);
  bool has_schema(const std::string& name) const;
  std::vector<std::string> schemas() const;
  // Runs a script of DM-dialect statements separated by semicolons with
  // `schema` (created when missing) as the current schema, up to the first
  // failing statement.
  std::expected<void, ScriptError> load_script(const std::string& schema, std::string_view sql);

  StatementLog& log() { return log_; }

  // Runs before every statement is prepared, with the session's store
  // connection and the statement's text (a cluster member fills its
  // catalogue views there). Set before serving.
  using PrepareHook = std::function<SimResult<void>(sqlite3* db, std::string_view dm_sql)>;
  void set_prepare_hook(PrepareHook hook) { prepare_hook_ = std::move(hook); }

 private:
  friend class EngineSession;
  friend class Statement;
  std::string uri_of(const std::string& schema) const;
  SimResult<sqlite3*> open_connection(const std::string& main_schema, const std::string& user);

  std::string data_dir_;
  std::string memory_tag_;
  mutable std::recursive_mutex mu_;  // recursive: a statement may be dropped while it is held
  std::vector<std::string> schemas_;
  std::vector<sqlite3*> keepers_;  // keep shared in-memory databases alive
  std::uint64_t generation_ = 0;   // bumped when the schema list changes
  std::atomic<int> open_transactions_{0};  // of all sessions
  StatementLog log_;
  PrepareHook prepare_hook_;
};

// The DM error for a SQLite failure with message `msg`.
ServerError map_sqlite_error(int rc, std::string_view msg);

// Runs the statements of `sql` on `db`, their results dropped; a failure as
// DM reports it.
SimResult<void> exec_sql(sqlite3* db, const std::string& sql);

}  // namespace dmserver
