/*
 * Implements the MySQL driver on the C client library. Connector::connect sets the client options
 * and opens a session, and Connection runs text queries, prepared statements and transactions on
 * it. Each blocking library call is bracketed by a CallWatch from watch(), which shuts the socket
 * down if the Context ends. Afterwards, finish() and fired() decide whether the Context's error
 * replaces the library's. Errors pass through call_error, which sets broken_ for lost sessions,
 * and check_usable refuses calls once broken_ or closed_ is set. Results come back as TextRows,
 * StmtRows or EmptyRows, and each converts values with column_value.
 */
#include "drivers/mysql/connection.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "sqldb/text_escape.h"
#include "drivers/mysql/column_value.h"
#include "sqldb/convert.h"

namespace drivers::mysql {
namespace {

using sqldb::Error;
using sqldb::fail;
using sqldb::NamedValue;
using sqldb::ok;
using sqldb::Result;
using sqldb::Value;
namespace driver = sqldb::driver;

// The text of an error the server or the client library reports. The
// server's message is its own text, quoted on one line: it reaches logs and
// terminals, where control characters could forge lines or move the cursor.
std::string server_error(unsigned err_no, const char* sqlstate, const char* message) {
  return fmt::format("Error {} ({}): {}", err_no,
                     sqldb::escape_controls(sqlstate, sqldb::LineFeeds::escape),
                     sqldb::escape_controls(message, sqldb::LineFeeds::escape));
}

// mysql_library_init runs once per process, before the first mysql_init in connect, even when
// several threads connect at the same time.
void library_init() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Client timeouts take whole seconds. Rounding up keeps a short budget from becoming 0, and the
// result is clamped to 1..31536000. For example, 1.2s gives 2 and 300ms gives 1.
unsigned ceil_seconds(std::chrono::nanoseconds d) {
  auto s = std::chrono::ceil<std::chrono::seconds>(d).count();
  return static_cast<unsigned>(std::clamp<long long>(s, 1, 86400 * 365));
}

// --- results read through the text protocol --------------------------------

class TextRows final : public driver::Rows {
 public:
  // `streaming`: `res` came from mysql_use_result, and `watch` guards the
  // row reads until the result is closed.
  TextRows(Connection& conn, MYSQL_RES* res, std::unique_ptr<CallWatch> streaming = nullptr)
      : conn_(conn), res_(res), streaming_(std::move(streaming)) {
    // A null res (no result set) leaves zero columns, so next() reports end of rows at once.
    if (res_) {
      nfields_ = mysql_num_fields(res_);
      fields_ = mysql_fetch_fields(res_);
    }
  }
  ~TextRows() override { (void)close(); }

  std::vector<std::string> columns() const override {
    std::vector<std::string> out;
    for (unsigned i = 0; i < nfields_; ++i) out.emplace_back(fields_[i].name);
    return out;
  }

  Result<void> next(std::vector<Value>& dest) override {
    if (!res_) return fail(sqldb::end_of_rows_error());
    MYSQL_ROW row = mysql_fetch_row(res_);
    if (!row) {
      // With a streamed result, a null row may be a failure mid-stream rather than the end. Only
      // then is mysql_errno checked, and the watch lets a fired Context supply the error.
      if (streaming_ && mysql_errno(conn_.handle()) != 0) {
        return fail(conn_.last_error(streaming_.get()));
      }
      return fail(sqldb::end_of_rows_error());
    }
    // Lengths are used because values may contain NUL bytes, so row[i] is never read as a C
    // string.
    unsigned long* lengths = mysql_fetch_lengths(res_);
    dest.resize(nfields_);
    for (unsigned i = 0; i < nfields_; ++i) {
      // A null pointer in the row marks SQL NULL, which is distinct from an empty string.
      if (!row[i]) {
        dest[i] = sqldb::Null{};
      } else {
        dest[i] = column_value(std::string_view(row[i], lengths[i]), fields_[i], conn_.config());
      }
    }
    return ok();
  }

  Result<void> close() override {
    if (closed_) return ok();
    closed_ = true;
    // For a streamed result, freeing reads off the remaining rows. The watch is finished only
    // afterwards, so a Context that ends meanwhile can still interrupt.
    if (res_) mysql_free_result(res_);
    res_ = nullptr;
    if (streaming_) streaming_->finish();
    // Further results of a multi-statement text must be read off the wire
    // before the session can take the next command.
    MYSQL* m = conn_.handle();
    // is_valid() stops the drain once the connection is marked broken or closed, and a failing
    // mysql_next_result also ends it.
    while (conn_.is_valid() && mysql_more_results(m)) {
      if (mysql_next_result(m) != 0) break;
      if (MYSQL_RES* extra = mysql_store_result(m)) mysql_free_result(extra);
    }
    return ok();
  }

 private:
  Connection& conn_;
  MYSQL_RES* res_;
  unsigned nfields_ = 0;
  MYSQL_FIELD* fields_ = nullptr;
  std::unique_ptr<CallWatch> streaming_;
  bool closed_ = false;
};

// --- prepared statements ------------------------------------------------------

// Argument buffers; they must stay put until the statement has executed.
struct ParamBinds {
  std::vector<MYSQL_BIND> binds;
  std::vector<std::string> texts;
  std::vector<long long> ints;
  std::vector<double> doubles;
  std::vector<MYSQL_TIME> times;
  std::vector<unsigned long> lengths;

  // Every vector is reserved to the argument count up front. As a result, push_back never
  // reallocates, and the buffer and length pointers stored in binds stay valid until execution.
  void reserve(std::size_t n) {
    binds.assign(n, MYSQL_BIND{});
    texts.reserve(n);
    ints.reserve(n);
    doubles.reserve(n);
    times.reserve(n);
    lengths.reserve(n);
  }
};

MYSQL_TIME to_mysql_time(const sqldb::Timestamp& ts, TimeLocation loc) {
  using namespace std::chrono;
  std::int32_t off = 0;
  if (loc == TimeLocation::local) {
    // The offset is the one in force at the UTC instant itself, and it is added to obtain the
    // local wall-clock fields.
    std::time_t t = floor<seconds>(ts.utc).time_since_epoch().count();
    std::tm tm{};
    localtime_r(&t, &tm);
    off = static_cast<std::int32_t>(tm.tm_gmtoff);
  }
  auto local = ts.utc + seconds(off);
  // Splits the shifted instant into a day and a time of day at microsecond precision. For example,
  // 90061.5 seconds past a midnight gives the next day at 01:01:01 with second_part 500000.
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss<microseconds> tod(floor<microseconds>(local - day));
  MYSQL_TIME out{};
  out.year = static_cast<unsigned>(static_cast<int>(ymd.year()));
  out.month = static_cast<unsigned>(ymd.month());
  out.day = static_cast<unsigned>(ymd.day());
  out.hour = static_cast<unsigned>(tod.hours().count());
  out.minute = static_cast<unsigned>(tod.minutes().count());
  out.second = static_cast<unsigned>(tod.seconds().count());
  out.second_part = static_cast<unsigned long>(tod.subseconds().count());
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

// Copies the text into p.texts and points the bind at that copy and its entry in p.lengths. Both
// pointers rely on reserve() having prevented reallocation.
void bind_text(ParamBinds& p, MYSQL_BIND& b, std::string text, enum_field_types type) {
  p.texts.push_back(std::move(text));
  p.lengths.push_back(p.texts.back().size());
  b.buffer_type = type;
  b.buffer = p.texts.back().data();
  b.buffer_length = p.texts.back().size();
  b.length = &p.lengths.back();
}

// binds[i] matches args[i] by position, and argument names are not used. Null binds
// MYSQL_TYPE_NULL, bool becomes a 0/1 LONGLONG, Bytes go as BLOB, and any other variant is sent as
// its value_text.
void bind_args(ParamBinds& p, std::span<const NamedValue> args, const Config& cfg) {
  p.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = p.binds[i];
    const Value& v = args[i].value;
    if (sqldb::is_null(v)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (auto* n = std::get_if<std::int64_t>(&v)) {
      p.ints.push_back(*n);
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.ints.back();
    } else if (auto* bo = std::get_if<bool>(&v)) {
      p.ints.push_back(*bo ? 1 : 0);
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.ints.back();
    } else if (auto* d = std::get_if<double>(&v)) {
      p.doubles.push_back(*d);
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &p.doubles.back();
    } else if (auto* s = std::get_if<std::string>(&v)) {
      bind_text(p, b, *s, MYSQL_TYPE_STRING);
    } else if (auto* by = std::get_if<sqldb::Bytes>(&v)) {
      bind_text(p, b, std::string(by->begin(), by->end()), MYSQL_TYPE_BLOB);
    } else if (auto* ts = std::get_if<sqldb::Timestamp>(&v)) {
      p.times.push_back(to_mysql_time(*ts, cfg.loc));
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &p.times.back();
    } else {
      bind_text(p, b, sqldb::value_text(v), MYSQL_TYPE_STRING);
    }
  }
}

class StmtRows final : public driver::Rows {
 public:
  // `owns` says whether closing the rows also closes the statement.
  StmtRows(Connection& conn, MYSQL_STMT* stmt, MYSQL_RES* meta, bool owns)
      : conn_(conn), stmt_(stmt), meta_(meta), owns_(owns) {
    // Because run() sets STMT_ATTR_UPDATE_MAX_LENGTH and stores the result, max_length here gives
    // the longest value in each column.
    n_ = mysql_num_fields(meta_);
    fields_ = mysql_fetch_fields(meta_);
    binds_.assign(n_, MYSQL_BIND{});
    bufs_.resize(n_);
    lengths_.assign(n_, 0);
    nulls_.assign(n_, 0);
    errors_.assign(n_, 0);
    for (unsigned i = 0; i < n_; ++i) {
      // Each buffer holds at least 65 bytes: max_length 10 gives 65, and max_length 200 gives 201.
      // Longer values are regrown in next().
      bufs_[i].resize(std::max<unsigned long>(fields_[i].max_length, 64) + 1);
      bind_column(i);
    }
  }
  ~StmtRows() override { (void)close(); }

  // Must succeed before next(). It is called again after any buffer is regrown, because binds_
  // then points at new memory.
  Result<void> bind() {
    if (mysql_stmt_bind_result(stmt_, binds_.data()) != 0) {
      return fail(conn_.stmt_error(nullptr, stmt_));
    }
    return ok();
  }

  std::vector<std::string> columns() const override {
    std::vector<std::string> out;
    for (unsigned i = 0; i < n_; ++i) out.emplace_back(fields_[i].name);
    return out;
  }

  Result<void> next(std::vector<Value>& dest) override {
    if (closed_) return fail(sqldb::end_of_rows_error());
    int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA) return fail(sqldb::end_of_rows_error());
    if (rc == 1) return fail(conn_.stmt_error(nullptr, stmt_));
    // On truncation, a column's lengths_ entry holds the full length and its errors_ flag is set.
    // That column's buffer is grown, rebound and refetched with mysql_stmt_fetch_column, and then
    // all binds are registered again for later fetches.
    if (rc == MYSQL_DATA_TRUNCATED) {
      bool rebind = false;
      for (unsigned i = 0; i < n_; ++i) {
        if (!errors_[i] || nulls_[i]) continue;
        bufs_[i].resize(lengths_[i] + 1);
        bind_column(i);
        if (mysql_stmt_fetch_column(stmt_, &binds_[i], i, 0) != 0) {
          return fail(conn_.stmt_error(nullptr, stmt_));
        }
        rebind = true;
      }
      if (rebind) SQLDB_RETURN_IF_ERROR(bind());
    }
    dest.resize(n_);
    for (unsigned i = 0; i < n_; ++i) {
      if (nulls_[i]) {
        dest[i] = sqldb::Null{};
      } else {
        dest[i] = column_value(std::string_view(bufs_[i].data(), lengths_[i]), fields_[i],
                               conn_.config());
      }
    }
    return ok();
  }

  Result<void> close() override {
    if (closed_) return ok();
    closed_ = true;
    // meta_ is freed here. The statement's buffered result goes through mysql_stmt_free_result,
    // and the statement itself is closed only when owns_ is set.
    mysql_free_result(meta_);
    mysql_stmt_free_result(stmt_);
    if (owns_) mysql_stmt_close(stmt_);
    return ok();
  }

 private:
  void bind_column(unsigned i) {
    MYSQL_BIND& b = binds_[i];
    b = MYSQL_BIND{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = bufs_[i].data();
    b.buffer_length = bufs_[i].size();
    b.length = &lengths_[i];
    b.is_null = &nulls_[i];
    b.error = &errors_[i];
  }

  Connection& conn_;
  MYSQL_STMT* stmt_;
  MYSQL_RES* meta_;
  bool owns_;
  unsigned n_ = 0;
  MYSQL_FIELD* fields_ = nullptr;
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::vector<char>> bufs_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<my_bool> errors_;
  bool closed_ = false;
};

// A result with no columns (the statement returned no result set).
class EmptyRows final : public driver::Rows {
 public:
  std::vector<std::string> columns() const override { return {}; }
  Result<void> next(std::vector<Value>&) override { return fail(sqldb::end_of_rows_error()); }
  Result<void> close() override { return ok(); }
};

class Statement final : public driver::Stmt {
 public:
  Statement(Connection& conn, MYSQL_STMT* stmt) : conn_(conn), stmt_(stmt) {}
  ~Statement() override { (void)close(); }

  int num_input() const override { return static_cast<int>(mysql_stmt_param_count(stmt_)); }

  Result<driver::ExecResult> exec(const sqldb::Context& ctx,
                                  std::span<const NamedValue> args) override {
    SQLDB_RETURN_IF_ERROR(run(ctx, args, false));
    driver::ExecResult r;
    // Both counters are read from the statement after run(). has_last_insert_id is set even for
    // statements that insert nothing.
    r.rows_affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt_));
    r.last_insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt_));
    r.has_last_insert_id = true;
    mysql_stmt_free_result(stmt_);
    return r;
  }

  Result<std::unique_ptr<driver::Rows>> query(const sqldb::Context& ctx,
                                              std::span<const NamedValue> args) override {
    return query_owned(ctx, args, false);
  }

  // Runs the statement; with `owns` the rows take the statement over.
  Result<std::unique_ptr<driver::Rows>> query_owned(const sqldb::Context& ctx,
                                                    std::span<const NamedValue> args, bool owns) {
    SQLDB_RETURN_IF_ERROR(run(ctx, args, true));
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
    // No result metadata means the statement produced no result set.
    if (!meta) return std::unique_ptr<driver::Rows>(std::make_unique<EmptyRows>());
    auto rows = std::make_unique<StmtRows>(conn_, stmt_, meta, owns);
    // Clearing stmt_ keeps this Statement's close() and destructor from closing the handle that
    // the rows now own.
    if (owns) stmt_ = nullptr;  // the rows close it
    // If binding fails, rows is destroyed, and its close() frees meta and, when it owns the
    // statement, closes it too.
    SQLDB_RETURN_IF_ERROR(rows->bind());
    return std::unique_ptr<driver::Rows>(std::move(rows));
  }

  Result<void> close() override {
    if (stmt_) mysql_stmt_close(stmt_);
    stmt_ = nullptr;
    return ok();
  }

 private:
  Result<void> run(const sqldb::Context& ctx, std::span<const NamedValue> args, bool store) {
    SQLDB_RETURN_IF_ERROR(conn_.check_usable(ctx));
    // The argument count must equal the placeholder count exactly. For example, 2 placeholders
    // with 3 arguments fails before anything is sent.
    unsigned long want = mysql_stmt_param_count(stmt_);
    if (want != args.size()) {
      return fail(Error(fmt::format("sql: expected {} arguments, got {}", want, args.size())));
    }
    ParamBinds params;
    bind_args(params, args, conn_.config());
    // Binding is skipped for zero arguments, where params.binds is empty.
    if (!args.empty() && mysql_stmt_bind_param(stmt_, params.binds.data()) != 0) {
      return fail(conn_.stmt_error(nullptr, stmt_));
    }
    // Makes mysql_stmt_store_result fill max_length, which StmtRows uses to size its column
    // buffers.
    my_bool update_max = 1;
    mysql_stmt_attr_set(stmt_, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
    auto watch = conn_.watch(ctx);
    if (mysql_stmt_execute(stmt_) != 0) return fail(conn_.stmt_error(watch.get(), stmt_));
    // Queries buffer the whole result while still under the watch, so StmtRows later fetches from
    // client memory.
    if (store && mysql_stmt_field_count(stmt_) > 0 && mysql_stmt_store_result(stmt_) != 0) {
      return fail(conn_.stmt_error(watch.get(), stmt_));
    }
    // A call can succeed even as the Context ends. Once finish() has joined the helper, fired() is
    // final, and a fired watch means the socket was shut down.
    watch->finish();
    if (watch->fired()) return fail(conn_.call_error(watch.get(), 0, "", ""));
    return ok();
  }

  Connection& conn_;
  MYSQL_STMT* stmt_;
};

class Transaction final : public driver::Tx {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  Result<void> commit() override { return finish("COMMIT"); }
  Result<void> rollback() override { return finish("ROLLBACK"); }

 private:
  Result<void> finish(std::string_view sql) {
    // Both statements run under sqldb::Context::background() rather than any caller Context.
    auto r = conn_.exec(sqldb::Context::background(), sql, {});
    if (!r) return fail(r.error());
    return ok();
  }
  Connection& conn_;
};

}  // namespace

// --- connector -------------------------------------------------------------

Result<std::unique_ptr<driver::Conn>> Connector::connect(const sqldb::Context& ctx) {
  if (auto e = ctx.err()) return fail(*e);
  library_init();
  MYSQL* m = mysql_init(nullptr);
  if (!m) return fail(Error("mysql: out of memory"));

  // The connect timeout is the smaller of cfg_.timeout and the time left before the Context's
  // deadline. A zero cfg_.timeout means only the deadline counts. For example, a 10s timeout with
  // 2.5s left gives 3 seconds after ceil_seconds.
  std::chrono::nanoseconds limit = cfg_.timeout;
  if (auto dl = ctx.deadline()) {
    auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(*dl - sqldb::Context::Clock::now());
    if (left <= std::chrono::nanoseconds(0)) {
      mysql_close(m);
      return fail(sqldb::deadline_exceeded_error());
    }
    if (limit.count() == 0 || left < limit) limit = left;
  }
  if (limit.count() > 0) {
    unsigned secs = ceil_seconds(limit);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &secs);
  }
  if (cfg_.read_timeout.count() > 0) {
    unsigned secs = ceil_seconds(cfg_.read_timeout);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &secs);
  }
  if (cfg_.write_timeout.count() > 0) {
    unsigned secs = ceil_seconds(cfg_.write_timeout);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &secs);
  }
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, cfg_.charset.c_str());
  my_bool yes = 1, no = 0;
  // Auto-reconnect stays off, because a silent reconnect would drop session state and replace the
  // socket that fd_ holds.
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &no);
  // preferred only requests TLS through mysql_ssl_set. verify and skip_verify both enforce TLS and
  // differ only in checking the server certificate.
  switch (cfg_.tls) {
    case TlsMode::disabled: break;
    case TlsMode::preferred: mysql_ssl_set(m, nullptr, nullptr, nullptr, nullptr, nullptr); break;
    case TlsMode::verify:
      mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
      mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
      break;
    case TlsMode::skip_verify:
      mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
      mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
      break;
  }
  if (cfg_.allow_cleartext_passwords) mysql_optionsv(m, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &yes);
  if (cfg_.max_allowed_packet > 0) {
    unsigned long n = static_cast<unsigned long>(cfg_.max_allowed_packet);
    mysql_optionsv(m, MYSQL_OPT_MAX_ALLOWED_PACKET, &n);
  }
  unsigned long flags = 0;
  if (cfg_.multi_statements) flags |= CLIENT_MULTI_STATEMENTS;
  if (cfg_.client_found_rows) flags |= CLIENT_FOUND_ROWS;

  // Any net other than "tcp" connects through cfg_.socket, with no host or port.
  bool tcp = cfg_.net == "tcp";
  if (!mysql_real_connect(m, tcp ? cfg_.host.c_str() : nullptr, cfg_.user.c_str(),
                          cfg_.password.c_str(), cfg_.db.empty() ? nullptr : cfg_.db.c_str(),
                          tcp ? cfg_.port : 0, tcp ? nullptr : cfg_.socket.c_str(), flags)) {
    Error err(server_error(mysql_errno(m), mysql_sqlstate(m), mysql_error(m)));
    mysql_close(m);
    // If the Context ended during the attempt, its error is reported instead of the library's.
    if (auto e = ctx.err()) return fail(*e);
    return fail(err);
  }
  auto conn = std::make_unique<Connection>(m, cfg_);
  if (!cfg_.collation.empty()) {
    // The collation name was checked to be a plain identifier when the DSN
    // was parsed.
    auto r =
        conn->exec(ctx, fmt::format("SET NAMES {} COLLATE {}", cfg_.charset, cfg_.collation), {});
    // On failure, conn is destroyed, and ~Connection closes the session.
    if (!r) return fail(r.error());
  }
  return std::unique_ptr<driver::Conn>(std::move(conn));
}

// --- connection ------------------------------------------------------------

Connection::Connection(MYSQL* mysql, const Config& cfg)
    : mysql_(mysql), cfg_(cfg), fd_(static_cast<int>(mysql_get_socket(mysql))) {}

Connection::~Connection() { mysql_close(mysql_); }

// Runs on the CallWatch helper thread. It only sets broken_ and shuts the socket down, which makes
// the blocked call on the owner thread fail; the MYSQL handle is not touched.
void Connection::interrupt() {
  broken_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::unique_ptr<CallWatch> Connection::watch(const sqldb::Context& ctx) {
  return std::make_unique<CallWatch>(ctx, [this] { interrupt(); });
}

Error Connection::call_error(const CallWatch* watch, unsigned err_no, const char* sqlstate,
                             const char* message) {
  // A fired watch takes precedence over the library error, which the socket shutdown caused.
  if (watch) {
    if (auto e = watch->error()) {
      broken_ = true;
      return *e;
    }
  }
  Error err(server_error(err_no, sqlstate, message));
  switch (err_no) {
    case CR_SERVER_GONE_ERROR:
      // The command never reached the server: safe to try elsewhere.
      broken_ = true;
      return err.marked(sqldb::Marker::bad_connection);
    // These errors mean the session is lost or out of step. broken_ is set, but without the
    // bad_connection marker, since the command may have reached the server.
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_COMMANDS_OUT_OF_SYNC: broken_ = true; return err;
    default: return err;
  }
}

Error Connection::last_error(const CallWatch* watch) {
  return call_error(watch, mysql_errno(mysql_), mysql_sqlstate(mysql_), mysql_error(mysql_));
}

Error Connection::stmt_error(const CallWatch* watch, MYSQL_STMT* stmt) {
  return call_error(watch, mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt),
                    mysql_stmt_error(stmt));
}

Result<void> Connection::check_usable(const sqldb::Context& ctx) const {
  if (closed_ || broken_) return fail(sqldb::bad_connection_error());
  if (auto e = ctx.err()) return fail(*e);
  return ok();
}

Result<void> Connection::reset_session(const sqldb::Context&) {
  if (closed_ || broken_) return fail(sqldb::bad_connection_error());
  // With no known socket, nothing can be checked, so the connection is accepted.
  if (fd_ < 0) return ok();
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout makes poll only sample the socket, and 0 means nothing is pending. A poll error
  // (n < 0) is treated like readable.
  int n = ::poll(&p, 1, 0);
  if (n == 0) return ok();
  // An idle session has nothing to read: readable means closed or out of
  // step, and either way it must not be used again.
  broken_ = true;
  return fail(sqldb::bad_connection_error());
}

bool Connection::is_valid() const { return !closed_ && !broken_; }

Result<void> Connection::close() {
  // mysql_close runs in the destructor, on the owner's thread; from here
  // only the socket is shut down, which is safe under a blocked call.
  if (closed_.exchange(true)) return ok();
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  return ok();
}

Result<void> Connection::ping(const sqldb::Context& ctx) {
  SQLDB_RETURN_IF_ERROR(check_usable(ctx));
  auto w = watch(ctx);
  int rc = mysql_ping(mysql_);
  w->finish();
  // A failed ping and a fired watch both go through last_error, which returns the Context's error
  // when the watch fired.
  if (rc != 0 || w->fired()) return fail(last_error(w.get()));
  return ok();
}

Result<std::unique_ptr<driver::Stmt>> Connection::prepare(const sqldb::Context& ctx,
                                                          std::string_view sql) {
  SQLDB_RETURN_IF_ERROR(check_usable(ctx));
  MYSQL_STMT* st = mysql_stmt_init(mysql_);
  if (!st) return fail(last_error(nullptr));
  auto w = watch(ctx);
  // A fired watch during prepare surfaces here through stmt_error as the Context's error, and the
  // statement handle is closed before returning.
  if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
    Error err = stmt_error(w.get(), st);
    mysql_stmt_close(st);
    return fail(err);
  }
  w->finish();
  if (w->fired()) {
    mysql_stmt_close(st);
    return fail(call_error(w.get(), 0, "", ""));
  }
  return std::unique_ptr<driver::Stmt>(std::make_unique<Statement>(*this, st));
}

Result<std::unique_ptr<driver::Rows>> Connection::query(const sqldb::Context& ctx,
                                                        std::string_view sql,
                                                        std::span<const NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(check_usable(ctx));
  // With arguments, the text runs as a prepared statement whose rows take ownership of it. The
  // statement therefore lives until the rows are closed.
  if (!args.empty()) {
    SQLDB_ASSIGN_OR_RETURN(auto stmt, prepare(ctx, sql));
    auto* own = static_cast<Statement*>(stmt.get());
    return own->query_owned(ctx, args, true);
  }
  auto w = watch(ctx);
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return fail(last_error(w.get()));
  // When streaming, the watch moves into TextRows and guards the row reads until close(). A null
  // result with zero fields means there is no result set.
  if (config().stream_results) {
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (!res && mysql_field_count(mysql_) != 0) return fail(last_error(w.get()));
    return std::unique_ptr<driver::Rows>(std::make_unique<TextRows>(*this, res, std::move(w)));
  }
  MYSQL_RES* res = mysql_store_result(mysql_);
  w->finish();
  if (w->fired()) {
    if (res) mysql_free_result(res);
    return fail(call_error(w.get(), 0, "", ""));
  }
  // A null result with field count zero means no result set, which gives a TextRows with no
  // columns. A nonzero count means mysql_store_result failed.
  if (!res && mysql_field_count(mysql_) != 0) return fail(last_error(nullptr));
  return std::unique_ptr<driver::Rows>(std::make_unique<TextRows>(*this, res));
}

Result<driver::ExecResult> Connection::exec(const sqldb::Context& ctx, std::string_view sql,
                                            std::span<const NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(check_usable(ctx));
  if (!args.empty()) {
    SQLDB_ASSIGN_OR_RETURN(auto stmt, prepare(ctx, sql));
    return stmt->exec(ctx, args);
  }
  auto w = watch(ctx);
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return fail(last_error(w.get()));
  driver::ExecResult r;
  r.rows_affected = static_cast<std::int64_t>(mysql_affected_rows(mysql_));
  r.last_insert_id = static_cast<std::int64_t>(mysql_insert_id(mysql_));
  r.has_last_insert_id = true;
  // Any result set, and any further results of a multi-statement text, are read and dropped so the
  // session can take the next command. The counters above come from the first statement only.
  if (mysql_field_count(mysql_) != 0) {
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  }
  while (mysql_more_results(mysql_) && mysql_next_result(mysql_) == 0) {
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  }
  w->finish();
  if (w->fired()) return fail(call_error(w.get(), 0, "", ""));
  return r;
}

Result<std::unique_ptr<driver::Tx>> Connection::begin(const sqldb::Context& ctx,
                                                      const driver::TxOptions& opts) {
  // A transaction is started by plain text through exec(), so the Context's deadline and
  // cancellation apply to it.
  auto r = exec(ctx, opts.read_only ? "START TRANSACTION READ ONLY" : "START TRANSACTION", {});
  if (!r) return fail(r.error());
  return std::unique_ptr<driver::Tx>(std::make_unique<Transaction>(*this));
}

}  // namespace drivers::mysql
