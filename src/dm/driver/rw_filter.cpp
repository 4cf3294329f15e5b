/*
 * Spreads a pooled connection's statements between its primary and a hidden standby connection
 * held in the connection's rwInfo. Connect and reconnect pick a standby from the primary's
 * catalogue, log in to it with the reconnect and rw filter switches off, and replay the recorded
 * session settings on it. Before each query or statement execution, a missing standby may be
 * reopened; distribute then picks a side, and afterRun repeats session settings on the other side.
 * afterRun also reruns standby failures, and empty rwHA reads, on the primary. Prepared statements
 * get a twin on the standby, kept in rwInfo::stmts and dropped with the standby.
 */
#include "dm/rw_filter.h"

#include <fmt/core.h>

#include <chrono>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/filter_chain.h"
#include "dm/ha/endpoint_group.h"
#include "dm/ha/read_only_text.h"
#include "dm/session/sql_type.h"
#include "dm/reconnect_filter.h"
#include "sqldb/convert.h"

namespace dm {

// chooseValidStandby tries this query first and reads columns 1 and 2 of a row as the standby's
// host and port.
const char* const kChooseStandbyQuery =
    "select distinct mailIni.mal_inst_name, mailIni.mal_INST_HOST, mailIni.mal_INST_PORT, "
    "archIni.arch_status from v$arch_status archIni left join (select * from V$DM_MAL_INI) "
    "mailIni on archIni.arch_dest = mailIni.mal_inst_name left join V$MAL_LINK_STATUS on "
    "CTL_LINK_STATUS  = 'CONNECTED' AND DATA_LINK_STATUS = 'CONNECTED' where archIni.arch_type "
    "in ('TIMELY', 'REALTIME') AND  archIni.arch_status = 'VALID'";
// Tried only when kChooseStandbyQuery fails. It has the same four columns, so its rows are read
// the same way.
const char* const kChooseStandbyQueryOld =
    "select distinct mailIni.inst_name, mailIni.INST_IP, mailIni.INST_PORT, archIni.arch_status "
    "from  v$arch_status archIni left join (select * from V$DM_MAL_INI) mailIni on "
    "archIni.arch_dest = mailIni.inst_name left join V$MAL_LINK_STATUS on CTL_LINK_STATUS  = "
    "'CONNECTED' AND DATA_LINK_STATUS = 'CONNECTED' where archIni.arch_type in ('TIMELY', "
    "'REALTIME') AND  archIni.arch_status = 'VALID'";

namespace {

// Login mode of a pair's primary and of its standby.
constexpr std::int32_t kPrimaryOnly = 1;
constexpr std::int32_t kStandbyOnly = 2;
// Compared with DmConnection::IsoLevel: at this level, distribute keeps reads on the primary.
constexpr std::int32_t kSerializable = 6;

// Wall-clock milliseconds, compared with rwInfo::tryRecoverTs and rwStandbyRecoverTime.
std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Execution results that set a value of the session, which the other side
// of the pair must share.
bool setsSession(std::int16_t retSqlType) {
  // Only the listed return types count. Any other type, including the 0 given for a failed or
  // unknown result, leaves the statement on one side.
  switch (retSqlType) {
    case 147:
    case 148:
    case 151:
    case session::kSqlSetSchema:
    case session::kSqlSetTimezone:
    case session::kSqlSetIsoLevel: return true;
    default: return false;
  }
}

// A procedure call counts only when its text's first word names one of these two procedures. Any
// other call runs on one side only.
bool setsSessionByCall(std::int16_t retSqlType, std::string_view text) {
  return retSqlType == session::kSqlProcedure && (ha::firstWordIs(text, "SP_SET_PARA_VALUE") ||
                                                  ha::firstWordIs(text, "SP_SET_SESSION_READONLY"));
}

// Null for a null connection or one without read/write state; every caller then passes the call
// straight down the chain.
rwInfo* infoOf(DmConnection* conn) { return conn != nullptr ? conn->rwInfo.get() : nullptr; }

// Twins are reset before connStandby because they were prepared on it. Each stmtCurrent goes back
// to its primary statement, and toPrimary counts a primary decision if the standby had been
// chosen. The recorded settings are kept for the next standby.
void dropStandby(DmConnection& conn, rwInfo& info) {
  if (info.connStandby) (void)info.connStandby->Close();
  for (auto& [stmt, si] : info.stmts) {
    si.stmtStandby.reset();
    si.stmtCurrent = stmt;
  }
  info.connStandby.reset();
  info.standbyConnector.reset();
  info.standbyKey.clear();
  info.toPrimary();
  info.connCurrent = &conn;
}

// One statement text run on a connection by its own implementation, result
// dropped: a session setting repeated or replayed.
sqldb::Result<void> runSetting(DmConnection& on, const sessionSetting& setting) {
  // prepareImpl and execImpl bypass the filter chain, so a replay is neither distributed nor
  // recorded again.
  SQLDB_ASSIGN_OR_RETURN(auto stmt, on.prepareImpl(setting.text));
  auto& s = static_cast<DmStatement&>(*stmt);
  // Only the execution's failure is returned; the close result is ignored.
  auto ran = s.execImpl(sqldb::Context::background(), setting.args);
  (void)s.closeImpl();
  if (!ran) return sqldb::fail(ran.error());
  return sqldb::ok();
}

// The arguments are copied into a vector because the span lives only for this call, while the
// setting is replayed on later standbys.
void record(rwInfo& info, std::string_view text, std::span<const sqldb::NamedValue> args) {
  info.settings.push_back({std::string(text), {args.begin(), args.end()}});
}

// distributeSqlByConn: the side of the next statement, 0 primary, 1 standby.
std::int64_t distribute(DmConnection& conn, rwInfo& info, bool readOnly) {
  // Without an open standby, or for a statement that may write, the decision is 0. A read keeps
  // the current side while that side's transaction is open: with distribute 0 and an unfinished
  // primary transaction, the read stays on the primary. Only at a transaction's end does the
  // counter decide, and serializable isolation or a missing counter forces the primary.
  DmConnection* standby = openStandby(conn);
  if (standby == nullptr || !readOnly) {
    info.toPrimary();
  } else {
    const bool atEnd = info.distribute == 0 ? conn.trxFinished() : standby->trxFinished();
    if (atEnd) {
      if (conn.IsoLevel == kSerializable || !info.rwCounter) {
        info.toPrimary();
      } else {
        info.distribute = info.rwCounter->count(2, info.standbyKey);
      }
    }
  }
  // connCurrent follows the decision, and the callers run on it.
  info.connCurrent = info.distribute == 1 ? standby : &conn;
  return info.distribute;
}

// Only DmRows with a total row count of zero count as empty; other row types never trigger the
// rwHA repeat.
bool noRows(const RowsPtr& rows) {
  auto* r = dynamic_cast<DmRows*>(rows.get());
  return r != nullptr && r->inner().totalRowCount() == 0;
}
// An execution result never counts as empty, so only queries are repeated on the primary.
bool noRows(const sqldb::driver::ExecResult&) { return false; }

// 0 when the rows are not DmRows or carry no statement; setsSession and the select check then
// match nothing.
std::int16_t retSqlTypeOf(const RowsPtr& rows) {
  auto* r = dynamic_cast<DmRows*>(rows.get());
  DmStatement* s = r != nullptr ? r->inner().statement() : nullptr;
  return s != nullptr ? s->execInfo().retSqlType : 0;
}

// The steps after a run on one side (4 and 5 of executeBy...): repeat a
// session setting on the other side, repeat an empty standby read on the
// primary (rwHA). A failed run on the standby is repeated on the primary
// and nothing else: its last execution code is an earlier statement's, and
// following it could run the statement on the primary twice.
template <class R, class RunOn>
sqldb::Result<R> afterRun(DmConnection& conn, rwInfo& info, bool onStandby, sqldb::Result<R> result,
                          std::int16_t retSqlType, std::string_view text,
                          std::string_view originalText, std::span<const sqldb::NamedValue> args,
                          RunOn&& runOn) {
  bool repeat = false;
  // A primary failure is returned as it is. A standby failure may drop the standby, and the
  // statement then runs once on the primary.
  if (!result) {
    if (!onStandby) return result;
    afterExceptionOnStandby(conn, result.error());
    repeat = true;
  } else if (setsSession(retSqlType) || setsSessionByCall(retSqlType, text)) {
    record(info, originalText, args);
    DmConnection* other = onStandby ? &conn : openStandby(conn);
    if (other != nullptr) {
      // The other side's result is not returned. A standby failure there goes to
      // afterExceptionOnStandby, and the first side's result stands.
      auto again = runOn(other);
      if (!again && other != &conn) afterExceptionOnStandby(conn, again.error());
    }
  } else if (retSqlType == session::kSqlSelect && conn.settings().rwHA && onStandby &&
             noRows(*result)) {
    repeat = true;
  }
  if (!repeat) return result;
  // The repeat moves the pair to the primary, so toPrimary counts it and connCurrent matches the
  // side that answered.
  info.toPrimary();
  info.connCurrent = &conn;
  return runOn(&conn);
}

// executeByConn for a connection's query.
template <class RunPrimary>
sqldb::Result<RowsPtr> executeByConn(DmConnection& conn, rwInfo& info, std::string_view sql,
                                     std::span<const sqldb::NamedValue> args,
                                     const sqldb::Context* ctx, RunPrimary&& runPrimary) {
  // If reopening the standby fails with a catalogue error, that error is returned here and the
  // statement does not run.
  SQLDB_RETURN_IF_ERROR(recoverStandby(conn));
  // textOnlyReads gets both the text and rwIgnoreSql; the decision is read back from
  // info.connCurrent below.
  distribute(conn, info, ha::textOnlyReads(sql, conn.settings().rwIgnoreSql));
  // The primary continues down the filter chain. The standby runs the text through its own
  // implementation, with the caller's context when there is one.
  auto runOn = [&](DmConnection* on) -> sqldb::Result<RowsPtr> {
    if (on == &conn) return runPrimary();
    return ctx != nullptr ? on->queryContextImpl(*ctx, sql, args) : on->queryImpl(sql, args);
  };
  // Taken before the run, because afterRun may move connCurrent back to the primary.
  const bool onStandby = info.connCurrent != &conn;
  auto result = runOn(info.connCurrent);
  // The return type is read only from a successful result; a failed one passes 0.
  const std::int16_t type = result ? retSqlTypeOf(*result) : 0;
  return afterRun<RowsPtr>(conn, info, onStandby, std::move(result), type, sql, sql, args, runOn);
}

// A twin of `s` on the standby, prepared now when it has none.
DmStatement* twinOf(DmConnection& conn, rwInfo::stmtInfo& si) {
  // There is no twin without an open standby. An open twin is reused; a closed or missing one is
  // prepared from the application's text, which the standby translates itself.
  DmConnection* standby = openStandby(conn);
  if (standby == nullptr) return nullptr;
  if (si.stmtStandby && !si.stmtStandby->closed()) return si.stmtStandby.get();
  auto twin = standby->prepareImpl(si.sql);
  if (!twin) {
    // A failed prepare drops the standby only on a communication error; either way the caller
    // falls back to the primary.
    afterExceptionOnStandby(conn, twin.error());
    return nullptr;
  }
  // release hands ownership of the twin to stmtStandby; the static_cast assumes the standby's
  // prepareImpl yields a DmStatement.
  si.stmtStandby.reset(static_cast<DmStatement*>(twin->release()));
  return si.stmtStandby.get();
}

// executeByStmt for a prepared statement's query or execution.
template <class R, class RunPrimary, class RunTwin>
sqldb::Result<R> executeByStmt(DmStatement& s, rwInfo& info, rwInfo::stmtInfo& si,
                               std::span<const sqldb::NamedValue> args, RunPrimary&& runPrimary,
                               RunTwin&& runTwin) {
  // Follows the same steps as executeByConn, with the statement's twin standing in for the standby
  // connection.
  DmConnection& conn = *s.conn();
  SQLDB_RETURN_IF_ERROR(recoverStandby(conn));
  // A standby decision without a twin falls back to the primary, and toPrimary counts it there.
  if (distribute(conn, info, si.readOnly) == 1) {
    if (DmStatement* twin = twinOf(conn, si)) {
      si.stmtCurrent = twin;
    } else {
      info.toPrimary();
      info.connCurrent = &conn;
      si.stmtCurrent = &s;
    }
  } else {
    si.stmtCurrent = &s;
  }
  // afterRun uses this for the other side. A twin may be prepared here; without one, an error is
  // returned for afterRun to hand to afterExceptionOnStandby.
  auto runOn = [&](DmConnection* on) -> sqldb::Result<R> {
    if (on == &conn) return runPrimary();
    DmStatement* twin = twinOf(conn, si);
    if (twin == nullptr) return sqldb::fail(dm::raise(ECGO_COMMUNITION_ERROR, "\tno standby"));
    return runTwin(*twin);
  };
  const bool onStandby = si.stmtCurrent != &s;
  auto result = onStandby ? runTwin(*si.stmtCurrent) : runPrimary();
  // The return type comes from whichever statement actually ran.
  const std::int16_t type = result ? si.stmtCurrent->execInfo().retSqlType : 0;
  // The translated text drives the procedure check, while si.sql, the application's text, is what
  // gets recorded.
  const std::string text = s.nativeSql();
  auto out = afterRun<R>(conn, info, onStandby, std::move(result), type, text, si.sql, args, runOn);
  // After a repeat or fallback on the primary, the next execution starts from the primary
  // statement.
  if (info.connCurrent == &conn) si.stmtCurrent = &s;
  return out;
}

}  // namespace

// A primary decision is counted in the shared counter only when switching away from a standby
// decision; repeated primary decisions add nothing.
std::int64_t rwInfo::toPrimary() {
  if (distribute == 1 && rwCounter) rwCounter->countPrimary();
  distribute = 0;
  return 0;
}

// Null when the connection has no rwInfo, no standby, or a closed one.
DmConnection* openStandby(DmConnection& conn) {
  rwInfo* info = infoOf(&conn);
  if (info == nullptr || !info->connStandby || info->connStandby->isClosed()) return nullptr;
  return info->connStandby.get();
}

sqldb::Result<std::optional<std::pair<std::string, std::int32_t>>> chooseValidStandby(
    DmConnection& conn) {
  // When both queries fail, the error from the second query is the one quoted.
  auto rows = conn.queryDirect(kChooseStandbyQuery);
  if (!rows) rows = conn.queryDirect(kChooseStandbyQueryOld);
  if (!rows)
    return sqldb::fail(
        sqldb::Error::quoting("choose valid standby error!", rows.error(), sqldb::Marker::none));
  auto& r = static_cast<DmRows&>(**rows);
  const auto n = static_cast<std::int32_t>(r.inner().totalRowCount());
  std::optional<std::pair<std::string, std::int32_t>> out;
  // With rows found, the counter for the primary's host and port is fetched again with the row
  // count, and its random pick selects one row. For n = 3 and pick 1, row 0 is read and skipped,
  // then row 1 is converted. A row with fewer than three columns, a conversion failure or an early
  // end of rows leaves no standby.
  if (n > 0) {
    rwInfo& info = *conn.rwInfo;
    info.rwCounter = ha::getRwCounterInstance(conn.serverHost(), conn.serverPort(),
                                              conn.settings().rwPercent, n);
    const std::int32_t pick = info.rwCounter->random(n);
    std::vector<sqldb::Value> row;
    for (std::int32_t i = 0; i <= pick; ++i) {
      if (!r.nextImpl(row)) break;
      if (i < pick || row.size() < 3) continue;
      std::string host;
      std::int64_t port = 0;
      if (sqldb::convert_assign(row[1], host) && sqldb::convert_assign(row[2], port))
        out.emplace(std::move(host), static_cast<std::int32_t>(port));
    }
  }
  (void)r.closeImpl();
  return out;
}

sqldb::Result<void> connectStandby(DmConnection& conn) {
  // Only a catalogue failure is returned. No listed standby, a failed login, an unexpected server
  // mode or state, or a failed replay each leave the pair without a standby and still succeed.
  SQLDB_ASSIGN_OR_RETURN(auto choice, chooseValidStandby(conn));
  if (!choice) return sqldb::ok();
  // A copy of the primary's settings: standby-only login with no switching, and the reconnect and
  // rw filter switches off for the standby connection.
  ConnectSettings s = conn.settings();
  s.rwStandby = true;
  s.session.rwStandby = true;
  s.rwSeparate = false;
  s.policy.loginMode = kStandbyOnly;
  s.policy.switchTimes = 0;
  // A standby that cannot be reached costs the pair nothing but its reads:
  // no pause before the primary goes on alone.
  s.policy.switchInterval = 0;
  s.filterSwitches.reconnect = false;
  s.filterSwitches.rw = false;
  // One fixed endpoint, the chosen host and port, reached through the primary connector's dialer.
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "standby", std::vector<ha::SimpleEndpointGroup::Address>{{choice->first, choice->second}});
  auto connector = std::make_shared<DmConnector>(std::move(s), group, conn.connector().dialer());
  auto standby = connector->connectImpl(sqldb::Context::background());
  if (!standby) return sqldb::ok();
  if ((*standby)->SvrMode != kStandbyOnly || (*standby)->SvrStat != 4) {
    (void)(*standby)->Close();
    return sqldb::ok();
  }
  rwInfo& info = *conn.rwInfo;
  // The session the application made on the pair so far, before any read.
  for (const sessionSetting& setting : info.settings) {
    // If any setting fails to replay, the standby is closed rather than serving reads under a
    // different session.
    if (!runSetting(**standby, setting)) {
      (void)(*standby)->Close();
      return sqldb::ok();
    }
  }
  // Stored only after the replay succeeds; distribute passes standbyKey to the counter.
  info.standbyConnector = std::move(connector);
  info.connStandby = std::move(*standby);
  info.standbyKey = fmt::format("{}:{}", choice->first, choice->second);
  return sqldb::ok();
}

sqldb::Result<void> recoverStandby(DmConnection& conn) {
  rwInfo* info = infoOf(&conn);
  // Does nothing without rwInfo, when the primary is closed, or while the standby is open.
  if (info == nullptr || conn.isClosed() || openStandby(conn) != nullptr) return sqldb::ok();
  const std::int64_t every = conn.settings().rwStandbyRecoverTime;
  // A zero or negative interval turns recovery off. For example, with every = 30000 and the last
  // try 10000 ms ago, recovery waits 20000 ms more.
  if (every <= 0 || nowMillis() - info->tryRecoverTs < every) return sqldb::ok();
  // Stamped before connecting, so a failed attempt also waits a full interval.
  info->tryRecoverTs = nowMillis();
  // A closed standby that is still held is dropped first, which clears its twins.
  if (info->connStandby) dropStandby(conn, *info);
  return connectStandby(conn);
}

void afterExceptionOnStandby(DmConnection& conn, const sqldb::Error& err) {
  rwInfo* info = infoOf(&conn);
  // Other errors keep the standby. A communication error drops it and restarts the recovery wait.
  if (info == nullptr || communicationError(err) == nullptr) return;
  dropStandby(conn, *info);
  info->tryRecoverTs = nowMillis();
}

sqldb::Result<void> rwReconnect(DmConnection& conn) {
  rwInfo* info = infoOf(&conn);
  if (info == nullptr) return sqldb::ok();
  dropStandby(conn, *info);
  // The standby is dropped before the primary logs in again. If that login fails, the error is
  // returned and the pair stays on the primary without a standby.
  SQLDB_RETURN_IF_ERROR(conn.reconnect(kPrimaryOnly));
  info->distribute = 0;
  info->connCurrent = &conn;
  // The counter is fetched anew with the primary's StandbyCount, and the stamp makes the next
  // recovery wait a full interval.
  info->rwCounter = ha::getRwCounterInstance(conn.serverHost(), conn.serverPort(),
                                             conn.settings().rwPercent, conn.StandbyCount);
  info->tryRecoverTs = nowMillis();
  return connectStandby(conn);
}

// --- The filter.

sqldb::Result<ConnPtr> rwFilter::DmConnectorConnect(filterChain&, DmConnector& c,
                                                    const sqldb::Context& ctx) {
  // The primary always logs in in primary-only mode.
  SQLDB_ASSIGN_OR_RETURN(auto conn, c.connectWithLoginMode(kPrimaryOnly, ctx));
  auto info = std::make_shared<rwInfo>();
  info->connCurrent = conn.get();
  info->rwCounter = ha::getRwCounterInstance(conn->serverHost(), conn->serverPort(),
                                             c.settings().rwPercent, conn->StandbyCount);
  // Stamped now, so the first recovery waits a full rwStandbyRecoverTime.
  info->tryRecoverTs = nowMillis();
  conn->rwInfo = std::move(info);
  // Only a catalogue failure reaches here: the primary is closed and the connect fails.
  if (auto standby = connectStandby(*conn); !standby) {
    (void)conn->Close();
    return sqldb::fail(standby.error());
  }
  return conn;
}

sqldb::Result<void> rwFilter::DmConnectionClose(filterChain& chain, DmConnection& c) {
  // The standby is dropped first, then the primary closes down the chain.
  if (rwInfo* info = infoOf(&c)) dropStandby(c, *info);
  return chain.DmConnectionClose(c);
}

sqldb::Result<void> rwFilter::DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                       const sqldb::Context& ctx) {
  // A failed standby reset is handled here and never returned; only the primary's result is.
  if (DmConnection* standby = openStandby(c)) {
    if (auto reset = standby->resetSessionImpl(ctx); !reset)
      afterExceptionOnStandby(c, reset.error());
  }
  return chain.DmConnectionResetSession(c, ctx);
}

sqldb::Result<RowsPtr> rwFilter::DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                   std::string_view sql,
                                                   std::span<const sqldb::NamedValue> args) {
  rwInfo* info = infoOf(&c);
  // A connection without rwInfo passes straight through the chain.
  if (info == nullptr) return chain.DmConnectionQuery(c, sql, args);
  return executeByConn(c, *info, sql, args, nullptr,
                       [&] { return chain.DmConnectionQuery(c, sql, args); });
}

sqldb::Result<RowsPtr> rwFilter::DmConnectionQueryContext(filterChain& chain, DmConnection& c,
                                                          const sqldb::Context& ctx,
                                                          std::string_view sql,
                                                          std::span<const sqldb::NamedValue> args) {
  rwInfo* info = infoOf(&c);
  if (info == nullptr) return chain.DmConnectionQueryContext(c, ctx, sql, args);
  return executeByConn(c, *info, sql, args, &ctx,
                       [&] { return chain.DmConnectionQueryContext(c, ctx, sql, args); });
}

namespace {

template <class Prepare>
sqldb::Result<StmtPtr> prepareOnPair(DmConnection& c, std::string_view sql, Prepare&& prepare) {
  SQLDB_ASSIGN_OR_RETURN(auto stmt, prepare());
  rwInfo* info = infoOf(&c);
  if (info == nullptr) return stmt;
  auto& s = static_cast<DmStatement&>(*stmt);
  // operator[] creates the entry, keyed by the primary statement's address.
  auto& si = info->stmts[&s];
  si.stmtCurrent = &s;
  si.sql = std::string(sql);
  // Decided once, from the translated text; every later execution uses this value.
  si.readOnly = ha::textOnlyReads(s.nativeSql(), c.settings().rwIgnoreSql);
  if (si.readOnly) {
    // Read-only statements get their twin at once. If the twin cannot be prepared, the statement
    // starts on the primary.
    if (DmStatement* twin = twinOf(c, si)) si.stmtCurrent = twin;
  }
  return stmt;
}

}  // namespace

sqldb::Result<StmtPtr> rwFilter::DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                     std::string_view sql) {
  return prepareOnPair(c, sql, [&] { return chain.DmConnectionPrepare(c, sql); });
}

sqldb::Result<StmtPtr> rwFilter::DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                            const sqldb::Context& ctx,
                                                            std::string_view sql) {
  return prepareOnPair(c, sql, [&] { return chain.DmConnectionPrepareContext(c, ctx, sql); });
}

sqldb::Result<void> rwFilter::DmStatementClose(filterChain& chain, DmStatement& s) {
  DmConnection* conn = s.conn();
  if (rwInfo* info = infoOf(conn)) {
    if (auto it = info->stmts.find(&s); it != info->stmts.end()) {
      if (it->second.stmtStandby) {
        // Closing the twin goes through its own close; a failure there is handled and never
        // returned.
        if (auto closed = it->second.stmtStandby->close(); !closed)
          afterExceptionOnStandby(*conn, closed.error());
      }
      // afterExceptionOnStandby may have dropped the twins, never the entries.
      info->stmts.erase(&s);
    }
  }
  return chain.DmStatementClose(s);
}

sqldb::Result<RowsPtr> rwFilter::DmStatementQueryContext(filterChain& chain, DmStatement& s,
                                                         const sqldb::Context& ctx,
                                                         std::span<const sqldb::NamedValue> args) {
  rwInfo* info = infoOf(s.conn());
  // A statement without an entry passes straight through the chain.
  auto it = info != nullptr ? info->stmts.find(&s) : decltype(info->stmts.end()){};
  if (info == nullptr || it == info->stmts.end())
    return chain.DmStatementQueryContext(s, ctx, args);
  return executeByStmt<RowsPtr>(
      s, *info, it->second, args, [&] { return chain.DmStatementQueryContext(s, ctx, args); },
      [&](DmStatement& twin) { return twin.queryImpl(ctx, args); });
}

sqldb::Result<sqldb::driver::ExecResult> rwFilter::DmStatementExecContext(
    filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
    std::span<const sqldb::NamedValue> args) {
  rwInfo* info = infoOf(s.conn());
  auto it = info != nullptr ? info->stmts.find(&s) : decltype(info->stmts.end()){};
  if (info == nullptr || it == info->stmts.end()) return chain.DmStatementExecContext(s, ctx, args);
  return executeByStmt<sqldb::driver::ExecResult>(
      s, *info, it->second, args, [&] { return chain.DmStatementExecContext(s, ctx, args); },
      [&](DmStatement& twin) { return twin.execImpl(ctx, args); });
}

}  // namespace dm
