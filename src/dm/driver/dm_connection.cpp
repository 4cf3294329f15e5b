/*
 * Implements the driver connection, and most public operations count themselves busy through
 * BusyScope before handing off to the filter chain. Context-taking operations start cancellation
 * watching with watchCancel and end it with finish, either deferred or handed to the returned
 * rows. While a recorded cancellation stands, failureOf turns errors into canceled or deadline
 * errors. Statement text is translated, optionally escaped and constant-lifted, then run by
 * executeInner, which may serve or fill the result-set cache. Closing frees server statement
 * handles within a bounded deadline, detaches open statements, closes the session and joins the
 * watcher thread.
 */
#include "dm/dm_connection.h"

#include "connection_lobs.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

#include "dm/diagnostic_output.h"
#include "sqldb/text_escape.h"
#include "dm/dm_batch.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/rs_cache.h"
#include "dm/session/access.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_messages.h"
#include "dm/errors/dm_error.h"
#include "dm/sql_translation.h"

namespace dm {

// Counts a public operation of the owner, so that a close() arriving from
// another thread meanwhile only cancels.
class BusyScope {
 public:
  // Acquire-release counting pairs with the acquire load in close(), so a close from another
  // thread sees an operation still in progress.
  explicit BusyScope(DmConnection& c) : c_(c) { c_.busy_.fetch_add(1, std::memory_order_acq_rel); }
  ~BusyScope() { c_.busy_.fetch_sub(1, std::memory_order_acq_rel); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  DmConnection& c_;
};

namespace {

// Runs `f` when the scope ends.
template <class F>
class Defer {
 public:
  explicit Defer(F f) : f_(std::move(f)) {}
  // Runs on every return path, including early returns from the SQLDB_ macros.
  ~Defer() { f_(); }
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

 private:
  F f_;
};

// The statement texts may carry catalogue names from the server (a count
// over a listed table): written on one line, they cannot forge output lines.
void writeQueryDiagnostic(std::string_view sent, std::string_view given) {
  // The block is framed by marker rows and written in a single call, which also flushes it.
  const std::string text =
      fmt::format("+++++++++++++++++\nquery ctx error sql: {}, oldQuery: {}\n+++++++++++++++++\n",
                  sqldb::escape_controls(sent, sqldb::LineFeeds::escape),
                  sqldb::escape_controls(given, sqldb::LineFeeds::escape));
  writeDiagnostic(text);
}

}  // namespace

DmConnection::DmConnection(std::shared_ptr<DmConnector> connector)
    : dmConnector(std::move(connector)) {
  idGenerator = ObjectKind::connection;
  // autoCommit_ starts from the connector settings, and rollback resets it to this value again.
  autoCommit_ = dmConnector->settings().autoCommit;
  localTimezone = dmConnector->settings().session.localTimezone;
  filterChain = createFilterChain(dmConnector->settings().filterSwitches);
  // lobs_ is shared with every TextCodec this connection builds, so LOBs decoded later keep a
  // channel; the destructor detaches it.
  lobs_ = std::make_shared<ConnectionLobs>(*this);
}

DmConnection::~DmConnection() {
  // Closing first lets closeImpl free handles and close the session while lobs_ still points here.
  if (!isClosed()) (void)closeImpl();
  // After detach, LOB reads fail with a closed-connection error, and newLobFlag answers the last
  // flag seen.
  lobs_->detach();
  {
    // The watcher is signalled again even when closeImpl returned early. It is then joined unless
    // the destructor runs on the watcher thread itself, where joining would wait on itself.
    std::lock_guard lock(mu_);
    closech_ = true;
    watchStop_.request_stop();
  }
  cv_.notify_all();
  if (watcherThread_.joinable() && watcherThread_.get_id() != std::this_thread::get_id()) {
    watcherThread_.join();
  }
}

// --- Public operations.

sqldb::Result<void> DmConnection::Close() { return filterChain->reset().DmConnectionClose(*this); }

sqldb::Result<void> DmConnection::Ping(const sqldb::Context& ctx) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionPing(*this, ctx);
}

sqldb::Result<RowsPtr> DmConnection::Query(std::string_view sql,
                                           std::span<const sqldb::NamedValue> args) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionQuery(*this, sql, args);
}

sqldb::Result<RowsPtr> DmConnection::QueryContext(const sqldb::Context& ctx, std::string_view sql,
                                                  std::span<const sqldb::NamedValue> args) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionQueryContext(*this, ctx, sql, args);
}

sqldb::Result<StmtPtr> DmConnection::Prepare(std::string_view sql) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionPrepare(*this, sql);
}

sqldb::Result<StmtPtr> DmConnection::PrepareContext(const sqldb::Context& ctx,
                                                    std::string_view sql) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionPrepareContext(*this, ctx, sql);
}

sqldb::Result<void> DmConnection::ResetSession(const sqldb::Context& ctx) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionResetSession(*this, ctx);
}

sqldb::Result<void> DmConnection::CheckNamedValue(sqldb::NamedValue& value) {
  BusyScope busy(*this);
  return filterChain->reset().DmConnectionCheckNamedValue(*this, value);
}

sqldb::Result<void> DmConnection::close() {
  // A busy owner may be blocked in an exchange. Cancelling records the error and aborts the
  // socket, and ok is returned at once.
  if (busy_.load(std::memory_order_acquire) > 0) {
    cancel(sqldb::canceled_error());
    return sqldb::ok();
  }
  // With no operation in progress, close goes through the filter chain like Close.
  return Close();
}

sqldb::Result<sqldb::driver::ExecResult> DmConnection::exec(
    const sqldb::Context& ctx, std::string_view sql, std::span<const sqldb::NamedValue> args) {
  // Prepares and then executes on a temporary statement. The close result is dropped so that the
  // execution's result is what returns.
  SQLDB_ASSIGN_OR_RETURN(auto stmt, PrepareContext(ctx, sql));
  auto result = stmt->exec(ctx, args);
  (void)stmt->close();
  return result;
}

sqldb::Result<std::unique_ptr<sqldb::driver::Tx>> DmConnection::begin(
    const sqldb::Context&, const sqldb::driver::TxOptions&) {
  return sqldb::fail(sqldb::Error("dm: transactions are not supported yet"));
}

// --- Own implementations.

sqldb::Result<void> DmConnection::checkOpen() const {
  if (isClosed()) return sqldb::fail(sqldb::bad_connection_error());
  return sqldb::ok();
}

sqldb::Error DmConnection::failureOf(const sqldb::Error& err) const {
  // Without a recorded cancellation, the error passes through unchanged.
  auto why = canceled();
  if (!why) return err;
  // The transport may already report the context's end itself.
  if (err.is(sqldb::Marker::deadline_exceeded) || err.is(sqldb::Marker::canceled)) return err;
  // Otherwise the error is quoted after the cancellation's text and a colon. It is marked
  // deadline_exceeded if the cancellation was a deadline, and canceled in every other case.
  const auto marker = why->is(sqldb::Marker::deadline_exceeded) ? sqldb::Marker::deadline_exceeded
                                                                : sqldb::Marker::canceled;
  return sqldb::Error::quoting(why->text() + ": ", err, marker);
}

std::optional<sqldb::Error> DmConnection::canceled() const {
  std::lock_guard lock(mu_);
  return canceled_;
}

sqldb::Result<void> DmConnection::closeImpl() {
  // exchange makes the full close happen once: only the first caller frees handles and closes the
  // session, and later callers only join the watcher.
  if (closed_.exchange(true, std::memory_order_acq_rel)) {
    // Closed before, by the owner or by a cancellation whose abort already
    // closed the socket: nothing is left to send or release.
    if (watcherThread_.joinable() && watcherThread_.get_id() != std::this_thread::get_id()) {
      watcherThread_.join();
    }
    return sqldb::ok();
  }
  {
    std::lock_guard lock(mu_);
    // closech_ and the stop request end the watcher's wait on the context, so it returns without
    // cancelling during the frees below.
    closech_ = true;
    watchStop_.request_stop();
  }
  cv_.notify_all();
  sqldb::Result<void> result = sqldb::ok();
  if (Access) {
    // Handles are freed only while no cancellation is recorded; after one, the socket has already
    // been aborted.
    if (session::Access* access = sessionAccess(); access != nullptr && !canceled()) {
      releaseHandles(*access);
    }
    // Statements are walked from a moved-out copy, so stmtMap is already empty when each is
    // detached; pooled handles are dropped without further exchanges.
    auto open = std::move(stmtMap);
    stmtMap.clear();
    for (DmStatement* stmt : open) stmt->detach();
    stmtPool.clear();
    result = Access->close();
  }
  if (watcherThread_.joinable() && watcherThread_.get_id() != std::this_thread::get_id()) {
    watcherThread_.join();
  }
  return result;
}

void DmConnection::releaseHandles(session::Access& access) {
  // Statement handles are released here, on the owner's thread, before the
  // socket goes. The server drops them with the session anyway, so this must
  // never hold up the caller: it ends at the caller's deadline, and in any
  // case after kCloseLimit. A failed free changes nothing: the socket closes.
  if (stmtMap.empty() && stmtPool.empty()) return;
  const auto now = sqldb::Context::Clock::now();
  // The bound is the earlier of now plus kCloseLimit and the caller's last deadline. If the
  // caller's deadline has already passed, bound <= now and nothing is sent.
  auto bound = now + kCloseLimit;
  if (callerDeadline_ && *callerDeadline_ < bound) bound = *callerDeadline_;
  if (bound <= now) return;
  access.set_deadline(bound);
  for (DmStatement* stmt : stmtMap) {
    session::FreeStmtMessage msg(stmt->id());
    // A failed free ends the walk, and the pooled handles are then skipped too.
    if (!access.roundTrip(msg)) return;
  }
  for (const stmtPoolInfo& pooled : stmtPool) {
    session::FreeStmtMessage msg(pooled.id);
    if (!access.roundTrip(msg)) return;
  }
}

sqldb::Result<void> DmConnection::pingImpl(const sqldb::Context& ctx) {
  // Watching starts before the open check. Once watching has started, finish is deferred so that
  // it runs on every later return.
  SQLDB_RETURN_IF_ERROR(watchCancel(ctx));
  Defer done([this] { finish(); });
  SQLDB_RETURN_IF_ERROR(checkOpen());
  // The ping is a full "select 1" query whose rows are closed at once; either failure is reported
  // through failureOf.
  auto rows = queryDirect("select 1");
  if (!rows) return sqldb::fail(failureOf(rows.error()));
  auto closed = (*rows)->close();
  if (!closed) return sqldb::fail(failureOf(closed.error()));
  return sqldb::ok();
}

sqldb::Result<RowsPtr> DmConnection::queryImpl(std::string_view sql,
                                               std::span<const sqldb::NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  if (!args.empty()) {
    SQLDB_ASSIGN_OR_RETURN(auto rows, queryWithArgs(sql, args));
    return RowsPtr(std::move(rows));
  }
  return queryDirect(sql);
}

sqldb::Result<RowsPtr> DmConnection::queryContextImpl(const sqldb::Context& ctx,
                                                      std::string_view sql,
                                                      std::span<const sqldb::NamedValue> args) {
  SQLDB_RETURN_IF_ERROR(watchCancel(ctx));
  // The deadline stays watched until the rows close: fetching a further
  // window from a stalled server must still end at the caller's deadline.
  bool handedToRows = false;
  // finish runs here only if the rows did not take it over; otherwise the rows call it when they
  // close.
  Defer done([this, &handedToRows] {
    if (!handedToRows) finish();
  });
  SQLDB_RETURN_IF_ERROR(checkOpen());
  std::unique_ptr<DmRows> rows;
  if (!args.empty()) {
    auto made = queryWithArgs(sql, args);
    if (!made) return sqldb::fail(failureOf(made.error()));
    rows = std::move(*made);
  } else {
    // Only this argument-less path writes the query diagnostic, showing both the translated text
    // and the given text.
    const std::string text = translateForQuery(sql, keyLookups());
    auto out = executeInner(text, ExecKind::query);
    if (!out) {
      writeQueryDiagnostic(text, sql);
      return sqldb::fail(failureOf(out.error()));
    }
    // A statement that produced no result set is refused as not a query.
    if (!out->rows) return sqldb::fail(dm::raise(ECGO_NOT_QUERY_SQL));
    rows = std::move(out->rows);
  }
  // watching stays false when the context can never end or there is no session, and the rows then
  // get no finish callback.
  if (watching) {
    rows->finish = [this] { finish(); };
    handedToRows = true;
  }
  return RowsPtr(std::move(rows));
}

sqldb::Result<std::unique_ptr<DmRows>> DmConnection::queryWithArgs(
    std::string_view sql, std::span<const sqldb::NamedValue> args) {
  // Text with arguments is translated for preparing and runs through a prepared statement marked
  // innerUsed.
  const std::string text = translateForPrepare(sql, keyLookups());
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(*this, text));
  stmt->innerUsed = true;
  if (auto prepared = stmt->prepare(); !prepared) {
    (void)stmt->close();
    return sqldb::fail(prepared.error());
  }
  if (auto ran = stmt->executeInner(args); !ran) {
    // The native text is written out before the statement is closed and the error returned.
    writeQueryErrorLines(stmt->nativeSql());
    (void)stmt->close();
    return sqldb::fail(ran.error());
  }
  DmStatement& s = *stmt;
  // makeRows takes ownership of the statement, so the reference is taken before stmt is moved.
  return s.makeRows(std::move(stmt));
}

sqldb::Result<StmtPtr> DmConnection::prepareImpl(std::string_view sql) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  const std::string text = translateForPrepare(sql, keyLookups());
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(*this, text));
  // A failed prepare closes the statement before returning.
  if (auto prepared = stmt->prepare(); !prepared) {
    (void)stmt->close();
    return sqldb::fail(prepared.error());
  }
  return StmtPtr(std::move(stmt));
}

sqldb::Result<StmtPtr> DmConnection::prepareContextImpl(const sqldb::Context& ctx,
                                                        std::string_view sql) {
  // Unlike queryContextImpl, finish always runs on return, because no rows keep the context
  // watched.
  SQLDB_RETURN_IF_ERROR(watchCancel(ctx));
  Defer done([this] { finish(); });
  auto stmt = prepareImpl(sql);
  if (!stmt) return sqldb::fail(failureOf(stmt.error()));
  return stmt;
}

sqldb::Result<void> DmConnection::resetSessionImpl(const sqldb::Context& ctx) {
  SQLDB_RETURN_IF_ERROR(watchCancel(ctx));
  Defer done([this] { finish(); });
  // Statements of the previous user would be marked unused here; the
  // statement layer keeps that map.
  return checkOpen();
}

sqldb::Result<void> DmConnection::checkNamedValueImpl(sqldb::NamedValue& value) {
  // Values are taken as they are; binding converts them. A batch's rows run
  // the statement once each.
  isBatch = DmBatch::of(value.value) != nullptr;
  return sqldb::ok();
}

// --- Session establishment.

sqldb::Result<void> DmConnection::establish(const std::string& host, std::int32_t port,
                                            const sqldb::Context& ctx) {
  // A context that has already ended fails before any dial.
  if (auto done = ctx.err()) return sqldb::fail(*done);
  // Saved for releaseHandles, which bounds its frees by this deadline.
  callerDeadline_ = ctx.deadline();
  const auto& settings = dmConnector->settings();

  // The session settings of this start-up: what earlier start-ups of the
  // pool wrote back, and the message language of the process now.
  ConnectSettings dialSettings = settings;
  dialSettings.session = dmConnector->sessionSettings();
  DialRequest req;
  req.host = host;
  req.port = port;
  req.settings = &dialSettings;
  req.ctx = &ctx;
  std::optional<std::chrono::milliseconds> bound;
  // Example: a socketTimeout of 30 with 2.5 s left on the context gives a 2500 ms timeout. The
  // time left is rounded up and kept at least 1 ms, so an almost-spent deadline never becomes
  // zero.
  if (settings.session.socketTimeout > 0)
    bound = std::chrono::seconds(settings.session.socketTimeout);
  if (auto deadline = ctx.deadline()) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - sqldb::Context::Clock::now());
    left = std::max(left, std::chrono::milliseconds(1));
    bound = bound ? std::min(*bound, left) : left;
  }
  if (bound) req.timeout = *bound;

  auto transport = dialWith(dmConnector->dialer(), req);
  if (!transport) {
    const auto& e = transport.error();
    // A dial error that already carries a cancel or deadline marker is returned as is. Otherwise,
    // if the context ended meanwhile, the error is quoted with the context's cause and marker.
    if (e.is(sqldb::Marker::deadline_exceeded) || e.is(sqldb::Marker::canceled))
      return sqldb::fail(e);
    if (auto done = ctx.err()) {
      return sqldb::fail(sqldb::Error::quoting(done->text() + ": ", transport.error(),
                                               done->is(sqldb::Marker::canceled)
                                                   ? sqldb::Marker::canceled
                                                   : sqldb::Marker::deadline_exceeded));
    }
    return sqldb::fail(transport.error());
  }
  Access = std::move(*transport);
  serverAddr = fmt::format("{}:{}", host, port);
  serverHost_ = host;
  serverPort_ = port;

  // Watching starts only once Access exists, because watchCancel skips watching without a session;
  // if it fails, the new transport is closed.
  if (auto watched = watchCancel(ctx); !watched) {
    (void)closeImpl();
    return watched;
  }
  Defer done([this] { finish(); });

  // The login sends the connector's zone, so that is the session's zone
  // until the server reports a change.
  localTimezone = settings.session.localTimezone;
  // A failed login marks the connection closed and aborts the transport without a close exchange.
  if (auto logged = Access->connect(ctx, *this); !logged) {
    markClosedAndAbort();
    return sqldb::fail(failureOf(logged.error()));
  }
  dmConnector->startupAnswered(*this);

  if (!settings.schema.empty()) {
    // If "set schema" fails, the error is taken first, then finish releases the watcher, and only
    // then does closeImpl close the connection.
    auto set = execDirect("set schema " + settings.schema);
    if (!set) {
      const auto err = failureOf(set.error());
      finish();
      (void)closeImpl();
      return sqldb::fail(err);
    }
  }
  return sqldb::ok();
}

// --- Internal operations.

sqldb::Result<sqldb::driver::ExecResult> DmConnection::execDirect(std::string_view sql) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  SQLDB_ASSIGN_OR_RETURN(auto out, executeInner(sql, ExecKind::exec));
  // A statement that returned rows has them closed and is refused as not an exec statement.
  if (out.rows) {
    (void)out.rows->close();
    return sqldb::fail(dm::raise(ECGO_NOT_EXEC_SQL));
  }
  return out.result;
}

sqldb::Result<void> DmConnection::rollback() {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  sqldb::Result<void> result = sqldb::ok();
  // In autocommit mode nothing is sent. The call fails unless alwayseAllowCommit is set, in which
  // case it succeeds without an exchange.
  if (autoCommit_) {
    if (!dmConnector->settings().alwayseAllowCommit) {
      result = sqldb::fail(dm::raise(ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE));
    }
  } else {
    result = Access->rollback();
    if (result) trxFinish = true;
  }
  // Both paths restore the configured autocommit and make a read-only session writable again; the
  // rollback's own error takes precedence over that reset's error.
  autoCommit_ = dmConnector->settings().autoCommit;
  if (ReadOnly) {
    auto writable = execDirect("SP_SET_SESSION_READONLY(0)");
    if (result && !writable) result = sqldb::fail(writable.error());
  }
  if (!result) return sqldb::fail(failureOf(result.error()));
  return result;
}

sqldb::Result<RowsPtr> DmConnection::queryDirect(std::string_view sql) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  SQLDB_ASSIGN_OR_RETURN(auto out, executeInner(sql, ExecKind::query));
  if (!out.rows) return sqldb::fail(dm::raise(ECGO_NOT_QUERY_SQL));
  return std::move(out.rows);
}

namespace {

// An error the server answered with (DM server codes are negative) on a
// connection that is still usable.
bool refusedByServer(const sqldb::Error& err) {
  const DmError* dm = as_dm_error(err);
  return dm != nullptr && dm->ErrCode < 0 && !err.is(sqldb::Marker::bad_connection);
}

}  // namespace

sqldb::Result<DmConnection::ExecOutcome> DmConnection::executeInner(std::string_view sql,
                                                                    ExecKind kind) {
  const auto& cfg = dmConnector->settings();
  // The text is rewritten before a handle is taken, so that a text the
  // lexer refuses costs no exchange.
  std::string text;
  // Escaping can fail, and it then returns before any statement handle is allocated.
  if (cfg.escapeProcess) {
    SQLDB_ASSIGN_OR_RETURN(text, escape(sql));
  } else {
    text = sql;
  }
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(*this, std::move(text)));
  stmt->innerUsed = true;
  // Only queries are cached, keyed by Guid, server address, user, Schema and the given text rather
  // than the escaped one.
  const bool cached = kind == ExecKind::query && cfg.enRsCache;
  const rsPoolKey key{Guid, serverAddr, cfg.session.user, Schema, std::string(sql), 0};
  ExecOutcome out;
  if (cached) {
    // A hit serves the stored columns and execution info with no exchange.
    if (auto hit = rp().get(key)) {
      stmt->serveCached(hit->columns, hit->execInfo);
      DmStatement& s = *stmt;
      out.rows = s.makeRows(std::move(stmt));
      return out;
    }
  }
  // Lifting is an optimisation: a constant it cannot take leaves the text
  // to run unlifted. It comes last, so that nothing else runs on the
  // connection before the lifted text, which lies in the connection's
  // room, goes out.
  session::OptParameters lifted;
  std::string_view liftedText;
  if (ConstParaOpt) {
    // A failed lifting clears any partly collected parameters, so the plain path runs.
    if (auto r = execOpt(stmt->nativeSql(), lifted)) liftedText = *r;
    else lifted.clear();
  }
  const bool liftedAny = !lifted.empty();
  sqldb::Result<void> ran = sqldb::ok();
  if (liftedAny) ran = stmt->executeOpt(liftedText, std::move(lifted));
  // A lifted execution the server refused is tried once more as written.
  // Any other failure may come after the server ran it, so it stands.
  if (!liftedAny || (!ran && refusedByServer(ran.error()))) ran = stmt->executeDirect();
  if (!ran) {
    (void)stmt->close();
    return sqldb::fail(ran.error());
  }
  const auto& info = stmt->execInfo();
  // Rows are cached only if the reply carries a cache offset and holds exactly updateCount rows.
  // The size limit is rsCacheSize in megabytes, so 10 gives 10485760 bytes.
  if (cached && info.hasResultSet && info.rsCacheOffset > 0 &&
      static_cast<std::int64_t>(info.rsDatas.size()) == info.updateCount) {
    (void)rp().put(key, stmt->columns(), info, cfg.rsCacheSize * (std::int64_t{1} << 20));
  }
  if (stmt->execInfo().hasResultSet) {
    DmStatement& s = *stmt;
    out.rows = s.makeRows(std::move(stmt));
    return out;
  }
  // Without a result set, the counts are returned and the statement is closed; a close failure
  // fails the whole call.
  out.result.rows_affected = stmt->execInfo().updateCount;
  out.result.last_insert_id = stmt->execInfo().lastInsertId;
  out.result.has_last_insert_id = true;
  SQLDB_RETURN_IF_ERROR(stmt->close());
  return out;
}

TextCodec DmConnection::textCodec() const {
  TextCodec codec;
  codec.charset = serverEncoding;
  codec.localTimezone = localTimezone;
  codec.DbTimezone = DbTimezone;
  codec.FormatDate = FormatDate;
  codec.FormatTime = FormatTime;
  codec.FormatTimestamp = FormatTimestamp;
  codec.FormatTimeTZ = FormatTimeTZ;
  codec.FormatTimestampTZ = FormatTimestampTZ;
  codec.OracleDateLanguage = OracleDateLanguage;
  // Handing lobs_ to every codec lets decoded LOB values read through this connection's channel.
  codec.lobs = lobs_;
  codec.compatibleMode = static_cast<std::int32_t>(settings().compatibleMode);
  codec.lobMode = static_cast<std::int32_t>(settings().lobMode);
  codec.lobLocator = settings().lobLocator;
  return codec;
}

session::Access* DmConnection::sessionAccess() const {
  // Null once the transport is gone.
  return Access ? Access->statementSession() : nullptr;
}

std::optional<stmtPoolInfo> DmConnection::takePooledHandle() {
  // Pooled handles are taken from the front and returned to the back, so they are reused in
  // arrival order.
  if (stmtPool.empty()) return std::nullopt;
  stmtPoolInfo handle = std::move(stmtPool.front());
  stmtPool.pop_front();
  return handle;
}

bool DmConnection::poolHandle(const stmtPoolInfo& handle) {
  // A negative stmtPoolMaxSize counts as 0, so nothing is pooled and false tells the caller it
  // keeps the handle.
  const auto limit =
      static_cast<std::size_t>(std::max<std::int64_t>(settings().stmtPoolMaxSize, 0));
  if (stmtPool.size() >= limit) return false;
  stmtPool.push_back(handle);
  return true;
}

const ConnectSettings& DmConnection::settings() const { return dmConnector->settings(); }

void DmConnection::applyChanges(const session::SessionChanges& changes) {
  TrxStatus = changes.TrxStatus;
  // Each execution reports whether a transaction is still open after it.
  trxFinish = changes.trxFinish;
  // Apart from TrxStatus and trxFinish, a session field changes only when the server reported a
  // value for it.
  if (changes.Schema) Schema = *changes.Schema;
  if (changes.localTimezone) localTimezone = *changes.localTimezone;
  if (changes.IsoLevel) IsoLevel = *changes.IsoLevel;
  if (changes.ReadOnly) ReadOnly = *changes.ReadOnly;
  if (changes.FormatDate) FormatDate = *changes.FormatDate;
  if (changes.FormatTime) FormatTime = *changes.FormatTime;
  if (changes.FormatTimestamp) FormatTimestamp = *changes.FormatTimestamp;
  if (changes.FormatTimestampTZ) FormatTimestampTZ = *changes.FormatTimestampTZ;
  if (changes.FormatTimeTZ) FormatTimeTZ = *changes.FormatTimeTZ;
  if (changes.OracleDateLanguage) OracleDateLanguage = *changes.OracleDateLanguage;
}

}  // namespace dm
