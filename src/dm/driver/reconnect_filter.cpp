/*
 * Two paths wrap the driver's connection, statement and row operations. mended passes each failure
 * through autoReconnect, which turns a communication error into a reconnect plus a switched or
 * switch-failed error. recoverThen also runs checkAndRecover first, for queries and executions
 * only, so a connection off the group's first endpoint can move back between transactions. The
 * throttle time for that look lives in the connection's recoverInfo slot, made on first need.
 * installHaFilters registers this filter and the read/write filter as default factories.
 */
#include "dm/reconnect_filter.h"

#include <chrono>
#include <mutex>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/filter_chain.h"
#include "dm/rw_filter.h"
#include "sqldb/convert.h"

namespace dm {

// Gives one row per DSC endpoint, in sequence order: its number, the host (the instance host, else
// the MAL host when that is empty), the DB group's port and the status. loadDscEpSites reads these
// four columns by position.
const char* const kDscEpSitesQuery =
    "SELECT dsc.ep_seqno, (CASE mal.MAL_INST_HOST WHEN '' THEN mal.MAL_HOST ELSE "
    "mal.MAL_INST_HOST END) as ep_host, dcr.EP_PORT, dsc.EP_STATUS FROM V$DSC_EP_INFO dsc LEFT "
    "join V$DM_MAL_INI mal on dsc.EP_NAME = mal.MAL_INST_NAME LEFT join (SELECT grp.GROUP_TYPE "
    "GROUP_TYPE, ep.* FROM SYS.\"V$DCR_GROUP\" grp, SYS.\"V$DCR_EP\" ep where grp.GROUP_NAME = "
    "ep.GROUP_NAME) dcr on dsc.EP_NAME = dcr.EP_NAME and GROUP_TYPE = 'DB' order by  dsc.ep_seqno "
    "asc;";

namespace {

// This is wall-clock time compared with checkEpRecoverTs, so a clock step shifts the throttle
// window with it.
std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The slot stays empty until a check first gets past the position test.
recoverInfo& recoveryOf(DmConnection& conn) {
  if (!conn.recoverInfo) conn.recoverInfo = std::make_shared<recoverInfo>();
  return *conn.recoverInfo;
}

// reconnect(connection, reason): the connection is logged in again (as a
// read/write pair when it is one) and the failed operation ends with the
// switch's outcome.
sqldb::Error switchConnection(DmConnection& conn, const sqldb::Error& reason) {
  // A read/write pair (rwSeparate set and the rwInfo slot made) logs in again as a pair; otherwise
  // only this connection reconnects.
  const auto made =
      conn.settings().rwSeparate && conn.rwInfo ? rwReconnect(conn) : conn.reconnect();
  // The code is chosen only by the switch's outcome; the communication error stays as the wrapped
  // cause.
  return dm::raise_wrapping(made ? ECGO_CONNECTION_SWITCHED : ECGO_CONNECTION_SWITCH_FAILED, "\n",
                            reason);
}

// A success passes unchanged; autoReconnect leaves a failure as it is unless its cause chain holds
// a communication error.
template <class T>
sqldb::Result<T> mended(DmConnection& conn, sqldb::Result<T> result) {
  if (result) return result;
  return sqldb::fail(autoReconnect(conn, result.error()));
}

// The chain's operation after checkAndRecover; both errors pass autoReconnect.
template <class Op>
auto recoverThen(DmConnection& conn, Op&& op) -> decltype(op()) {
  // When the move back fails, its error goes through autoReconnect too and op never runs.
  if (auto failed = checkAndRecover(conn)) return sqldb::fail(autoReconnect(conn, *failed));
  return mended(conn, op());
}

// These return null for an object without an owning connection; the filter methods then return the
// chain's result untouched.
DmConnection* ownerOf(DmStatement& s) { return s.conn(); }
DmConnection* ownerOf(DmRows& r) { return r.connection(); }

}  // namespace

// The walk stops with null at the first link that is not a DmError, so a communication error below
// a foreign error is not found.
const sqldb::Error* communicationError(const sqldb::Error& err) {
  for (const sqldb::Error* e = &err; e != nullptr; e = e->cause()) {
    const DmError* dm = e->as<DmError>();
    if (dm == nullptr) return nullptr;
    if (dm->ErrCode == ECGO_COMMUNITION_ERROR.code) return e;
  }
  return nullptr;
}

// The reason passed on is the communication error found, not the outer error that carried it.
sqldb::Error autoReconnect(DmConnection& conn, const sqldb::Error& err) {
  const sqldb::Error* comm = communicationError(err);
  if (comm == nullptr) return err;
  return switchConnection(conn, *comm);
}

std::optional<sqldb::Error> checkAndRecover(DmConnection& conn) {
  const ConnectSettings& cfg = conn.settings();
  // The look happens only with doSwitch 2 and outside a transaction, so a move never abandons open
  // work.
  if (cfg.doSwitch != 2 || !conn.trxFinished()) return std::nullopt;
  ha::EndpointGroup& group = conn.connector().group();
  std::vector<ha::Address> list;
  for (std::size_t i = 0; i < group.size(); ++i) list.push_back({group.host(i), group.port(i)});
  const auto inUse = ha::positionOf(list, conn.serverHost(), conn.serverPort());
  // Position 0 counts as the preferred endpoint; a connection already there, or on a server not in
  // the group, stays put.
  if (!inUse || *inUse == 0) return std::nullopt;
  recoverInfo& info = recoveryOf(conn);
  // There is at most one look per switchInterval milliseconds. For example, with an interval of
  // 10000 and the last look at 1000, a call at 9000 returns and a call at 11000 goes on.
  if (nowMillis() - info.checkEpRecoverTs < cfg.policy.switchInterval) return std::nullopt;
  if (cfg.cluster != 3) return std::nullopt;
  const auto sites = loadDscEpSites(conn);
  // An empty or failed catalogue read leaves the time unstamped, so the next call queries again.
  if (sites.empty()) return std::nullopt;
  // The time is stamped before the site check, so a look that finds the preferred site still down
  // also waits out the interval.
  info.checkEpRecoverTs = nowMillis();
  if (!ha::preferredSiteUp(sites, list, *inUse)) return std::nullopt;
  auto moved = conn.reconnect();
  if (!moved) return moved.error();
  return std::nullopt;
}

std::vector<ha::DscSite> loadDscEpSites(DmConnection& conn) {
  std::vector<ha::DscSite> out;
  auto rows = conn.queryDirect(kDscEpSitesQuery);
  if (!rows) return out;
  auto& dmRows = static_cast<DmRows&>(**rows);
  std::vector<sqldb::Value> row;
  while (dmRows.nextImpl(row)) {
    // A row with fewer than four columns ends the read, and the sites collected so far are
    // returned.
    if (row.size() < 4) break;
    ha::DscSite site;
    std::int64_t seq = 0, port = 0;
    std::string status;
    // A row the catalogue could not fill (no host, no port) names no
    // endpoint to move to.
    if (!sqldb::convert_assign(row[0], seq) || !sqldb::convert_assign(row[1], site.host) ||
        !sqldb::convert_assign(row[2], port) || !sqldb::convert_assign(row[3], status)) {
      continue;
    }
    site.epSeqno = static_cast<std::int32_t>(seq);
    site.port = static_cast<std::int32_t>(port);
    site.epStatus = ha::siteStatus(status);
    out.push_back(std::move(site));
  }
  (void)dmRows.closeImpl();
  return out;
}

// --- The filter.

sqldb::Result<void> reconnectFilter::DmConnectionClose(filterChain& chain, DmConnection& c) {
  // Close, ping, prepare, reset and value checks only mend communication errors and never run
  // checkAndRecover.
  return mended(c, chain.DmConnectionClose(c));
}

sqldb::Result<void> reconnectFilter::DmConnectionPing(filterChain& chain, DmConnection& c,
                                                      const sqldb::Context& ctx) {
  return mended(c, chain.DmConnectionPing(c, ctx));
}

sqldb::Result<RowsPtr> reconnectFilter::DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                          std::string_view sql,
                                                          std::span<const sqldb::NamedValue> args) {
  return recoverThen(c, [&] { return chain.DmConnectionQuery(c, sql, args); });
}

sqldb::Result<RowsPtr> reconnectFilter::DmConnectionQueryContext(
    filterChain& chain, DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
    std::span<const sqldb::NamedValue> args) {
  return recoverThen(c, [&] { return chain.DmConnectionQueryContext(c, ctx, sql, args); });
}

sqldb::Result<StmtPtr> reconnectFilter::DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                            std::string_view sql) {
  return mended(c, chain.DmConnectionPrepare(c, sql));
}

sqldb::Result<StmtPtr> reconnectFilter::DmConnectionPrepareContext(filterChain& chain,
                                                                   DmConnection& c,
                                                                   const sqldb::Context& ctx,
                                                                   std::string_view sql) {
  return mended(c, chain.DmConnectionPrepareContext(c, ctx, sql));
}

sqldb::Result<void> reconnectFilter::DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                              const sqldb::Context& ctx) {
  return mended(c, chain.DmConnectionResetSession(c, ctx));
}

sqldb::Result<void> reconnectFilter::DmConnectionCheckNamedValue(filterChain& chain,
                                                                 DmConnection& c,
                                                                 sqldb::NamedValue& value) {
  return mended(c, chain.DmConnectionCheckNamedValue(c, value));
}

sqldb::Result<void> reconnectFilter::DmStatementClose(filterChain& chain, DmStatement& s) {
  DmConnection* conn = ownerOf(s);
  auto result = chain.DmStatementClose(s);
  return conn != nullptr ? mended(*conn, std::move(result)) : result;
}

sqldb::Result<RowsPtr> reconnectFilter::DmStatementQueryContext(
    filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
    std::span<const sqldb::NamedValue> args) {
  DmConnection* conn = ownerOf(s);
  // Without an owning connection there is nothing to reconnect.
  if (conn == nullptr) return chain.DmStatementQueryContext(s, ctx, args);
  return recoverThen(*conn, [&] { return chain.DmStatementQueryContext(s, ctx, args); });
}

sqldb::Result<sqldb::driver::ExecResult> reconnectFilter::DmStatementExecContext(
    filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
    std::span<const sqldb::NamedValue> args) {
  DmConnection* conn = ownerOf(s);
  if (conn == nullptr) return chain.DmStatementExecContext(s, ctx, args);
  return recoverThen(*conn, [&] { return chain.DmStatementExecContext(s, ctx, args); });
}

sqldb::Result<void> reconnectFilter::DmRowsNext(filterChain& chain, DmRows& r,
                                                std::vector<sqldb::Value>& dest) {
  DmConnection* conn = ownerOf(r);
  auto result = chain.DmRowsNext(r, dest);
  return conn != nullptr ? mended(*conn, std::move(result)) : result;
}

sqldb::Result<void> reconnectFilter::DmRowsClose(filterChain& chain, DmRows& r) {
  DmConnection* conn = ownerOf(r);
  auto result = chain.DmRowsClose(r);
  return conn != nullptr ? mended(*conn, std::move(result)) : result;
}

void installHaFilters() {
  static std::once_flag once;
  // call_once registers the factories a single time, even for repeated or concurrent calls.
  std::call_once(once, [] {
    setDefaultFilterFactory(FilterKind::reconnect,
                            [] { return std::make_shared<reconnectFilter>(); });
    setDefaultFilterFactory(FilterKind::rw, [] { return std::make_shared<rwFilter>(); });
  });
}

}  // namespace dm
