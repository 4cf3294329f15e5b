/*
 * Runs DM statements on SQLite with one database per schema: a file in the data directory, or a
 * shared-cache in-memory database named by a per-engine tag. Engine holds the schema list, a
 * generation counter raised by each new schema and a mutex that serialises statement work.
 * EngineSession caches a connection that attaches every other schema and builds catalogue views,
 * reopening it when the schema or generation changed and no transaction is open. prepare
 * classifies the text, keeps schema, setting, transaction and call statements out of SQLite and
 * rewrites the rest; Statement::execute binds, steps, feeds rows to a RowSink and runs any
 * trailing statements between the transaction's before and after steps.
 */
#include "engine.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <unistd.h>

#include "block_text.h"
#include "catalog.h"
#include "insert_params.h"
#include "merge_statement.h"
#include "user_types.h"
#include "store_name.h"

namespace dmserver {

// Shared by the session and its statements through shared_ptr, so a prepared statement keeps its
// database open after the session switches to a new connection; the last owner closes it. schema
// and generation record what the connection was opened for.
struct Statement::Connection {
  sqlite3* db = nullptr;
  std::string schema;
  std::uint64_t generation = 0;
  ~Connection() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

namespace {

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Keeps letters, digits, "_", "." and "-" (and "/" for paths), and writes every other byte as "%"
// with two upper-case hex digits: "A B" becomes "A%20B".
std::string percent_encode(std::string_view s, bool keep_slash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Only upper-case hex digits are decoded, matching percent_encode; a "%" without two such digits
// is kept literally.
std::string percent_decode(std::string_view s) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && nib(s[i + 1]) >= 0 && nib(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(nib(s[i + 1]) * 16 + nib(s[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Empty text, white space and semicolons count as nothing left to run.
bool blank(std::string_view s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ';') return false;
  return true;
}

}  // namespace

// sqlite3_exec may run several statements; its own message is used when it gave one, else the
// generic text for the code. The message buffer is released before mapping.
SimResult<void> exec_sql(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return std::unexpected(map_sqlite_error(rc, msg));
}

namespace {

// Whether `PRAGMA name` reads `value`.
bool pragma_is(sqlite3* db, const char* name, std::string_view value) {
  // Any prepare or step failure, or a null value, reads as not equal; the comparison is exact and
  // case-sensitive.
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("PRAGMA ") + name;
  bool same = false;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    same = text != nullptr && value == reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return same;
}

SimResult<void> bind_all(sqlite3_stmt* stmt, const std::vector<BindValue>& values) {
  // Reset and cleared first so that a statement run again starts with every parameter null.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  int n = sqlite3_bind_parameter_count(stmt);
  // Binds up to the smaller of the parameter count and the values given: extra values are ignored
  // and missing ones stay null.
  for (int i = 1; i <= n && i <= static_cast<int>(values.size()); ++i) {
    const BindValue& v = values[static_cast<std::size_t>(i - 1)];
    int rc = SQLITE_OK;
    switch (v.kind) {
      case BindValue::Kind::null: rc = sqlite3_bind_null(stmt, i); break;
      case BindValue::Kind::integer: rc = sqlite3_bind_int64(stmt, i, v.i); break;
      case BindValue::Kind::real: rc = sqlite3_bind_double(stmt, i, v.d); break;
      case BindValue::Kind::text:
        // SQLITE_STATIC means SQLite uses the bytes in place, so values must stay alive until
        // stepping ends; the callers pass the Statement's binds_.
        rc = sqlite3_bind_text64(stmt, i, v.s.data(), v.s.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case BindValue::Kind::bytes:
        rc = sqlite3_bind_blob64(stmt, i, v.s.data(), v.s.size(), SQLITE_STATIC);
        break;
    }
    if (rc != SQLITE_OK) return std::unexpected(map_sqlite_error(rc, sqlite3_errstr(rc)));
  }
  return {};
}

StorageClass storage_of(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return StorageClass::integer;
    case SQLITE_FLOAT: return StorageClass::real;
    case SQLITE_TEXT: return StorageClass::text;
    case SQLITE_BLOB: return StorageClass::blob;
    // Also covers SQLITE_NULL.
    default: return StorageClass::null;
  }
}

// Describes the columns of `stmt`; with `has_row`, expression columns are
// typed from the current row.
std::vector<Column> describe(sqlite3_stmt* stmt, const std::string& main_schema, bool has_row) {
  std::vector<Column> cols;
  int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    Column c;
    const char* name = sqlite3_column_name(stmt, i);
    c.name = dm_name(name != nullptr ? name : "");
    const char* table = sqlite3_column_table_name(stmt, i);
    c.table = dm_name(table != nullptr ? table : "");
    const char* db = sqlite3_column_database_name(stmt, i);
    if (db != nullptr) {
      std::string_view alias = db;
      // SQLite's database name becomes the DM schema: "main" is the connection's main schema,
      // "temp" is SYS, and an attached alias goes through dm_name.
      c.schema = alias == "main" ? main_schema : alias == "temp" ? "SYS" : dm_name(alias);
    }
    const char* decl = sqlite3_column_decltype(stmt, i);
    // Without a row, columns with no declared type get the null storage class and so are typed
    // VARCHAR.
    c.type = column_type_from_decl(decl != nullptr ? decl : "",
                                   has_row ? storage_of(stmt, i) : StorageClass::null);
    cols.push_back(std::move(c));
  }
  return cols;
}

// One counter for the process, so each engine gets a different memory tag.
std::atomic<std::uint64_t> g_engine_counter{0};

}  // namespace

// Tests run in order on the dm_name'd message and the first match wins, so uniqueness and not-null
// failures are told apart before the generic constraint case.
ServerError map_sqlite_error(int rc, std::string_view msg) {
  std::string m = dm_name(msg);
  if (contains(m, "no such table") || contains(m, "no such view"))
    return {errc::kInvalidTable, "无效的表或视图名: " + m};
  if (contains(m, "no such column")) return {errc::kInvalidColumn, "无效的列名: " + m};
  if (contains(m, "unknown database")) return {errc::kInvalidSchema, "无效的模式名: " + m};
  if (contains(m, "syntax error") || contains(m, "incomplete input") ||
      contains(m, "unrecognized token"))
    return {errc::kSyntax, "语法分析出错: " + m};
  if (contains(m, "UNIQUE constraint") || contains(m, "PRIMARY KEY"))
    return {errc::kUniqueViolation, "违反唯一性约束: " + m};
  if (contains(m, "NOT NULL constraint"))
    return {errc::kNotNullViolation, "试图在非空列中插入NULL值: " + m};
  if (contains(m, "already exists")) return {errc::kObjectExists, "对象已存在: " + m};
  // Extended result codes keep the primary code in the low byte: SQLITE_CONSTRAINT_CHECK (275)
  // masked with 0xff is 19, SQLITE_CONSTRAINT.
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return {errc::kConstraint, "违反约束: " + m};
  return {errc::kGeneral, "执行失败: " + m};
}

// ---- RowReader ----

StorageClass RowReader::storage(int col) const { return storage_of(stmt_, col); }
std::int64_t RowReader::integer(int col) const { return sqlite3_column_int64(stmt_, col); }
double RowReader::real(int col) const { return sqlite3_column_double(stmt_, col); }
// The length is read after the text pointer, so it counts the bytes of the text form; the view
// points into SQLite's buffer and lasts only until the next step.
std::string_view RowReader::text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(p), n);
}
std::string_view RowReader::bytes(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(p), n);
}

// ---- Engine ----

Engine::Engine(std::string data_dir) : data_dir_(std::move(data_dir)) {
  // Process id plus counter keeps the in-memory database names of different engines and processes
  // apart.
  memory_tag_ = std::to_string(::getpid()) + "-" + std::to_string(++g_engine_counter);
}

Engine::~Engine() {
  // In-memory engines keep one connection per schema open for their whole life, since a
  // shared-cache memory database is gone once its last connection closes.
  for (sqlite3* db : keepers_) sqlite3_close_v2(db);
}

std::string Engine::uri_of(const std::string& schema) const {
  // In memory: "file:dmsim-<tag>-<schema>?mode=memory&cache=shared". On disk: the absolute path,
  // percent-encoded with "/" kept, e.g. "file:/tmp/d/SYSDBA.db".
  if (data_dir_.empty())
    return "file:dmsim-" + memory_tag_ + "-" + percent_encode(schema, false) +
           "?mode=memory&cache=shared";
  std::string path =
      std::filesystem::absolute(data_dir_).string() + "/" + percent_encode(schema, false) + ".db";
  return "file:" + percent_encode(path, true);
}

SimResult<void> Engine::open() {
  // An in-memory engine has nothing to discover; schemas appear as they are created.
  if (data_dir_.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(data_dir_, ec);
  if (ec) return server_fail(errc::kGeneral, "cannot create data directory " + data_dir_);
  std::vector<std::string> found;
  // Every ".db" file's decoded stem is registered as a schema, so schemas made by earlier runs or
  // other servers on the same directory are known at start.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir_, ec)) {
    if (entry.path().extension() != ".db") continue;
    found.push_back(percent_decode(entry.path().stem().string()));
  }
  for (const std::string& name : found) {
    auto r = create_schema(name);
    if (!r) return r;
  }
  return {};
}

// A name already known returns success without change; the cap of 11 is checked only after that,
// so existing schemas are never refused.
SimResult<void> Engine::create_schema(const std::string& name) {
  std::lock_guard lock(mu_);
  for (const std::string& s : schemas_)
    if (s == name) return {};
  if (schemas_.size() >= 11)
    return server_fail(errc::kGeneral, "too many schemas (at most 11): " + name);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri_of(name).c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(map_sqlite_error(rc, msg));
  }
  if (data_dir_.empty()) {
    keepers_.push_back(db);
  } else {
    // WAL: readers see the last commit while a writer's transaction is
    // open. Touch a new file so that the schema survives a restart; an old
    // one is only read, as another server sharing the store may hold a
    // transaction open on it.
    if (!pragma_is(db, "journal_mode", "wal")) exec_sql(db, "PRAGMA journal_mode = WAL");
    if (pragma_is(db, "user_version", "0")) exec_sql(db, "PRAGMA user_version = 1");
    sqlite3_close_v2(db);
  }
  schemas_.push_back(name);
  // The new generation makes each session open a fresh connection, attaching this schema, at its
  // next prepare outside a transaction.
  ++generation_;
  return {};
}

bool Engine::has_schema(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const std::string& s : schemas_)
    if (s == name) return true;
  return false;
}

std::vector<std::string> Engine::schemas() const {
  std::lock_guard lock(mu_);
  return schemas_;
}

// Reads schemas_ without locking; the shown callers, load_script and prepare through connection,
// hold the engine mutex.
SimResult<sqlite3*> Engine::open_connection(const std::string& main_schema,
                                            const std::string& user) {
  sqlite3* db = nullptr;
  // No mutex of its own: one thread at a time uses a connection (the
  // engine's mutex, or its session's thread for a lone read), and a lock
  // and unlock for every column of every row was a good share of a read.
  int rc = sqlite3_open_v2(
      uri_of(main_schema).c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(map_sqlite_error(rc, msg));
  }
  install_busy_handler(db, &open_transactions_);
  // Any failure after opening closes the handle before returning, so a caller never receives a
  // half-built connection.
  if (!register_dm_name_function(db)) {
    sqlite3_close_v2(db);
    return server_fail(errc::kGeneral, "cannot register DM_NAME");
  }
  // The main schema is the connection's "main"; every other schema is attached under its store
  // name, and this list of pairs feeds the catalogue views.
  std::vector<SchemaAlias> aliases{{main_schema, "main"}};
  for (const std::string& s : schemas_) {
    if (s == main_schema) continue;
    // Statements name other schemas by their store names (sql_text.h).
    std::string alias = store_name(s);
    auto r =
        exec_sql(db, "ATTACH DATABASE " + sql_literal(uri_of(s)) + " AS " + sql_identifier(alias));
    if (!r) {
      sqlite3_close_v2(db);
      return std::unexpected(r.error());
    }
    aliases.push_back({s, alias});
  }
  // The views are built per connection for `user`, after all attaches, so they can name every
  // schema.
  for (const std::string& view : catalog_view_statements(aliases, user)) {
    auto r = exec_sql(db, view);
    if (!r) {
      sqlite3_close_v2(db);
      return std::unexpected(r.error());
    }
  }
  return db;
}

// Runs a script into `schema` statement by statement on its own connection, stopping at the first
// error with the line where that statement began; the connection is closed whatever the outcome.
std::expected<void, ScriptError> Engine::load_script(const std::string& schema,
                                                     std::string_view sql) {
  auto fail = [](ServerError e, std::size_t line) {
    return std::unexpected(ScriptError{std::move(e), line});
  };
  // create_schema takes the mutex itself, so it is called before this function locks it.
  if (auto created = create_schema(schema); !created) return fail(created.error(), 0);
  std::lock_guard lock(mu_);
  auto opened = open_connection(schema, schema);
  if (!opened) return fail(opened.error(), 0);
  sqlite3* db = *opened;
  RewrittenSql text = rewrite_for_sqlite(sql, schema);
  const std::string_view whole = text.text;
  const char* at = text.text.c_str();
  // Lines are counted as the statements go by, up to the current one's start.
  std::size_t line = 1;
  std::size_t counted = 0;
  std::expected<void, ScriptError> result;
  while (result && !blank(at)) {
    std::size_t start = skip_space(whole, static_cast<std::size_t>(at - whole.data()));
    for (; counted < start; ++counted)
      if (whole[counted] == '\n') ++line;
    std::size_t used = 0;
    // A key addition is applied directly with add_key rather than prepared, and the text it used
    // is skipped.
    if (auto key = parse_added_key(at, &used)) {
      if (auto added = add_key(db, *key); !added) result = fail(added.error(), line);
      at += used;
      continue;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, at, -1, &stmt, &tail);
    if (rc != SQLITE_OK) {
      result = fail(map_sqlite_error(rc, sqlite3_errmsg(db)), line);
      break;
    }
    if (stmt == nullptr) {  // only a comment or a lone ";" was left
      // If prepare made no progress the loop would never end, so it stops there.
      if (tail == nullptr || tail == at) break;
      at = tail;
      continue;
    }
    // Rows a script statement returns are stepped through and discarded.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) result = fail(map_sqlite_error(rc, sqlite3_errmsg(db)), line);
    sqlite3_finalize(stmt);
    at = tail;
  }
  sqlite3_close_v2(db);
  return result;
}

// ---- EngineSession ----

EngineSession::EngineSession(Engine& engine, std::string user)
    : engine_(engine), user_(std::move(user)), schema_(user_), txn_(engine.open_transactions_) {}

// The rollback result is ignored; the connection is dropped only after it, under the same mutex.
EngineSession::~EngineSession() {
  std::lock_guard lock(engine_.mu_);
  (void)txn_.rollback();  // a session that goes leaves nothing half done
  conn_.reset();
}

void EngineSession::set_auto_commit(bool on) {
  std::lock_guard lock(engine_.mu_);
  txn_.set_auto_commit(on);
}

SimResult<void> EngineSession::rollback() {
  std::lock_guard lock(engine_.mu_);
  return txn_.rollback();
}

std::int32_t EngineSession::trx_status() const {
  std::lock_guard lock(engine_.mu_);
  return txn_.status();
}

// Reuse example: after another session creates a schema the generation differs, so the next
// prepare here opens a new connection, unless a transaction is open. Statements still holding the
// old connection keep it open until they go.
SimResult<std::shared_ptr<Statement::Connection>> EngineSession::connection() {
  // An open transaction keeps its connection; a schema made meanwhile is
  // attached once it ends.
  if (conn_ &&
      (txn_.open() || (conn_->schema == schema_ && conn_->generation == engine_.generation_)))
    return conn_;
  auto db = engine_.open_connection(schema_, user_);
  if (!db) return std::unexpected(db.error());
  auto c = std::make_shared<Statement::Connection>();
  c->db = *db;
  c->schema = schema_;
  c->generation = engine_.generation_;
  conn_ = c;
  return c;
}

SimResult<void> EngineSession::set_schema(const std::string& name) {
  // Inside an open transaction only the current schema may be named again.
  if (txn_.open() && name != schema_)
    return server_fail(errc::kGeneral, "执行失败: SET SCHEMA inside an open transaction");
  bool known = false;
  for (const std::string& s : engine_.schemas_)
    if (s == name) known = true;
  // Another server sharing the data directory may have made it meanwhile.
  if (!known && !engine_.data_dir_.empty() &&
      std::filesystem::exists(std::filesystem::path(engine_.data_dir_) /
                              (percent_encode(name, false) + ".db")) &&
      engine_.create_schema(name))
    known = true;
  // The schema changes only after the name is known; the connection follows at the next prepare
  // because its schema no longer matches.
  if (!known) return server_fail(errc::kInvalidSchema, "无效的模式名[" + name + "]");
  schema_ = name;
  return {};
}

SimResult<std::unique_ptr<Statement>> EngineSession::prepare(std::string_view dm_sql) {
  // dmsim keeps type declarations itself; SQLite runs a statement that
  // changes nothing in their place.
  if (auto declared = declare_user_type(dm_sql)) {
    // A failed declaration stops here; a successful one continues with the no-op text below, so
    // the statement still goes through the usual path.
    if (!*declared) return std::unexpected(declared->error());
    dm_sql = "DROP TABLE IF EXISTS DMSIM_NO_SUCH_TABLE";
  }
  std::lock_guard lock(engine_.mu_);
  std::unique_ptr<Statement> stmt(new Statement(*this, std::string(dm_sql)));
  // These kinds need no SQLite statement: their operands are taken now and their work is done in
  // execute.
  switch (stmt->kind_) {
    case StatementKind::set_schema:
    case StatementKind::create_schema: {
      auto name = schema_operand(dm_sql);
      if (!name) return server_fail(errc::kSyntax, "语法分析出错: schema name expected");
      stmt->operand_ = *name;
      return stmt;
    }
    case StatementKind::session_setting: {
      auto setting = session_setting(dm_sql);
      if (!setting) return std::unexpected(setting.error());
      stmt->setting_ = std::move(*setting);
      return stmt;
    }
    case StatementKind::transaction:
    case StatementKind::call: return stmt;
    default: break;
  }
  auto conn = connection();
  if (!conn) return std::unexpected(conn.error());
  stmt->conn_ = *conn;
  // The hook sees the untouched DM text on the session's connection before any rewriting, and its
  // error aborts the prepare.
  if (engine_.prepare_hook_) {
    if (auto hooked = engine_.prepare_hook_((*conn)->db, dm_sql); !hooked)
      return std::unexpected(hooked.error());
  }
  // For a block only its body is rewritten and run; rewriting also counts the parameter markers.
  RewrittenSql text = rewrite_for_sqlite(
      stmt->kind_ == StatementKind::block ? *block_body(dm_sql) : dm_sql, schema_);
  stmt->param_count_ = text.param_count;
  if (stmt->kind_ == StatementKind::merge) {
    auto merged = merge_to_sqlite(text.text);
    if (!merged) return server_fail(errc::kSyntax, "语法分析出错: unsupported form of MERGE");
    text.text = std::move(*merged);
  }
  // A DDL key addition is replaced by a no-op statement and applied in execute by add_key, after
  // the transaction's before step.
  if (stmt->kind_ == StatementKind::ddl && (stmt->added_key_ = parse_added_key(text.text)))
    text.text = "DROP TABLE IF EXISTS DMSIM_NO_SUCH_TABLE";
  const char* tail = nullptr;
  // Only the first statement is prepared now; the rest of the text is kept in tail_ and each later
  // statement is prepared only when reached, after the ones before it have run.
  int rc = sqlite3_prepare_v3((*conn)->db, text.text.c_str(), -1, 0, &stmt->first_, &tail);
  if (rc != SQLITE_OK) return std::unexpected(map_sqlite_error(rc, sqlite3_errmsg((*conn)->db)));
  if (stmt->first_ == nullptr) return server_fail(errc::kSyntax, "语法分析出错: empty statement");
  if (tail != nullptr && !blank(tail)) stmt->tail_ = tail;
  // Described without a row, so expression columns read VARCHAR until execute describes them
  // again.
  stmt->columns_ = describe(stmt->first_, schema_, false);
  if (stmt->kind_ == StatementKind::insert)
    stmt->param_types_ = insert_param_types((*conn)->db, text.text, text.param_count);
  return stmt;
}

// ---- Statement ----

Statement::Statement(EngineSession& session, std::string dm_sql)
    : session_(session), dm_sql_(std::move(dm_sql)), kind_(statement_kind(dm_sql_)) {}

// Finalized under the engine mutex, like every other use of the connection.
Statement::~Statement() {
  std::lock_guard lock(session_.engine_.mu_);
  if (first_ != nullptr) sqlite3_finalize(first_);
  conn_.reset();
}

SimResult<void> Statement::bind(std::vector<BindValue> values) {
  // The count must match exactly; execute repeats the check, which also covers a statement that
  // was never bound.
  if (static_cast<int>(values.size()) != param_count_)
    return server_fail(errc::kParamCount, "参数个数不匹配: expected " +
                                              std::to_string(param_count_) + ", got " +
                                              std::to_string(values.size()));
  binds_ = std::move(values);
  return {};
}

SimResult<ExecOutcome> Statement::execute(RowSink& sink) {
  std::unique_lock lock(session_.engine_.mu_);
  ExecOutcome out;
  out.kind = kind_;
  switch (kind_) {
    case StatementKind::set_schema: {
      auto r = session_.set_schema(operand_);
      if (!r) return std::unexpected(r.error());
      out.schema = session_.schema_;
      return out;
    }
    case StatementKind::create_schema: {
      // CREATE SCHEMA first commits the session's open transaction, and fails without creating
      // anything if that commit fails.
      if (auto committed = session_.txn_.commit(); !committed)
        return std::unexpected(committed.error());
      auto r = session_.engine_.create_schema(operand_);
      if (!r) return std::unexpected(r.error());
      out.schema = session_.schema_;
      return out;
    }
    case StatementKind::session_setting:
      out.setting = setting_;
      out.schema = session_.schema_;
      return out;
    case StatementKind::transaction: {
      const TransactionEnd verb = transaction_end(dm_sql_);
      // A transaction statement that is neither commit nor rollback does nothing here.
      auto ended = verb == TransactionEnd::commit     ? session_.txn_.commit()
                   : verb == TransactionEnd::rollback ? session_.txn_.rollback()
                                                      : SimResult<void>{};
      if (!ended) return std::unexpected(ended.error());
      out.schema = session_.schema_;
      return out;
    }
    case StatementKind::call: out.schema = session_.schema_; return out;
    default: break;
  }
  if (static_cast<int>(binds_.size()) != param_count_)
    return server_fail(errc::kParamCount, "参数个数不匹配: expected " +
                                              std::to_string(param_count_) + ", got " +
                                              std::to_string(binds_.size()));
  sqlite3* db = conn_->db;
  // Any trailing text counts as a write, whatever it holds.
  const bool writes = !tail_.empty() || sqlite3_stmt_readonly(first_) == 0;
  if (auto t = session_.txn_.before(db, writes, kind_ == StatementKind::ddl); !t)
    return std::unexpected(t.error());
  if (added_key_) {
    if (auto added = add_key(db, *added_key_); !added) return std::unexpected(added.error());
  }
  auto bound = bind_all(first_, binds_);
  if (!bound) return std::unexpected(bound.error());
  // A lone read on a file store: WAL gives it the last commit whatever
  // other sessions do meanwhile. (In a shared in-memory cache it would hold
  // a table lock that makes another session's write fail.)
  const bool lone_read = !writes && !session_.txn_.open() && !session_.engine_.data_dir_.empty();
  // The mutex is released only while stepping a lone read and taken back before the error check
  // and the rest of the method.
  if (lone_read) lock.unlock();
  int rc = sqlite3_step(first_);
  if (sqlite3_column_count(first_) > 0) {
    // Described again with the first row in hand: "SELECT 1+1" is typed BIGINT when a row came
    // back, VARCHAR when none did.
    columns_ = describe(first_, conn_->schema, rc == SQLITE_ROW);
    sink.columns(columns_);
    RowReader reader(first_);
    while (rc == SQLITE_ROW) {
      sink.row(reader);
      // For a query update_count counts the rows handed to the sink; for other statements it is
      // replaced below by the change count.
      ++out.update_count;
      rc = sqlite3_step(first_);
    }
  } else {
    while (rc == SQLITE_ROW) rc = sqlite3_step(first_);
  }
  if (lone_read) lock.lock();
  if (rc != SQLITE_DONE) {
    ServerError err = map_sqlite_error(rc, sqlite3_errmsg(db));
    sqlite3_reset(first_);
    return std::unexpected(err);
  }
  if (columns_.empty()) out.update_count = sqlite3_changes64(db);
  sqlite3_reset(first_);
  // Further statements of the text run after the first; their changes add up.
  // In a block each query is a result: the first one the execution's, the
  // others further results of it.
  RowSink* results = kind_ == StatementKind::block ? &sink : nullptr;
  bool has_result = sqlite3_column_count(first_) > 0;
  std::int64_t result_rows = out.update_count;
  const char* at = tail_.c_str();
  while (!tail_.empty() && !blank(at)) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    rc = sqlite3_prepare_v2(db, at, -1, &next, &rest);
    if (rc != SQLITE_OK) return std::unexpected(map_sqlite_error(rc, sqlite3_errmsg(db)));
    if (next == nullptr) break;
    // Every trailing statement is bound with the same values, starting from parameter 1.
    auto b = bind_all(next, binds_);
    RowSink* to = nullptr;
    // A trailing query in a block goes to the sink itself while no result exists yet, otherwise to
    // a further result of the latest one, which then becomes the one to chain from.
    if (b && results != nullptr && sqlite3_column_count(next) > 0) {
      to = has_result ? results->further_result() : results;
      if (to != nullptr) results = to;
    }
    if (b) rc = sqlite3_step(next);
    if (to != nullptr) {
      std::vector<Column> cols = describe(next, conn_->schema, rc == SQLITE_ROW);
      to->columns(cols);
      // Only the first result's columns and row count become the statement's; later results keep
      // their own.
      if (!has_result) columns_ = std::move(cols);
      RowReader reader(next);
      while (rc == SQLITE_ROW) {
        to->row(reader);
        if (!has_result) ++result_rows;
        rc = sqlite3_step(next);
      }
      has_result = true;
    }
    while (b && rc == SQLITE_ROW) rc = sqlite3_step(next);
    if (!b || rc != SQLITE_DONE) {
      ServerError err = b ? map_sqlite_error(rc, sqlite3_errmsg(db)) : b.error();
      sqlite3_finalize(next);
      return std::unexpected(err);
    }
    // Each trailing statement's changes are added to the count.
    out.update_count += sqlite3_changes64(db);
    sqlite3_finalize(next);
    at = rest;
  }
  // A block that produced a result counts that result's rows.
  if (results != nullptr && has_result) out.update_count = result_rows;
  // The last rowid is the connection's, so it reflects the latest insert by any statement of the
  // text.
  out.last_rowid = sqlite3_last_insert_rowid(db);
  out.schema = session_.schema_;
  if (auto t = session_.txn_.after(true); !t) return std::unexpected(t.error());
  return out;
}

}  // namespace dmserver
