/*
 * Supplies passFilter, a filter that does nothing of its own. Each of its hooks hands its
 * arguments unchanged back to the chain it was called from. This covers connecting, the connection
 * calls, statement close and execution, and row reads and close. Because it adds no step before or
 * after, placing it anywhere in a chain leaves every result and error exactly as the rest of the
 * chain produces them.
 */
#include "dm/filter.h"

#include "dm/dm_connection.h"
#include "dm/filter_chain.h"

namespace dm {

// Passing `chain` back, not calling `c`, is what keeps the walk going: the chain picks the next
// filter or, past the last one, the connector's own connectImpl.
sqldb::Result<ConnPtr> passFilter::DmConnectorConnect(filterChain& chain, DmConnector& c,
                                                      const sqldb::Context& ctx) {
  return chain.DmConnectorConnect(c, ctx);
}

sqldb::Result<void> passFilter::DmConnectionClose(filterChain& chain, DmConnection& c) {
  return chain.DmConnectionClose(c);
}

sqldb::Result<void> passFilter::DmConnectionPing(filterChain& chain, DmConnection& c,
                                                 const sqldb::Context& ctx) {
  return chain.DmConnectionPing(c, ctx);
}

sqldb::Result<RowsPtr> passFilter::DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                     std::string_view sql,
                                                     std::span<const sqldb::NamedValue> args) {
  return chain.DmConnectionQuery(c, sql, args);
}

sqldb::Result<RowsPtr> passFilter::DmConnectionQueryContext(
    filterChain& chain, DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
    std::span<const sqldb::NamedValue> args) {
  return chain.DmConnectionQueryContext(c, ctx, sql, args);
}

sqldb::Result<StmtPtr> passFilter::DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                       std::string_view sql) {
  return chain.DmConnectionPrepare(c, sql);
}

sqldb::Result<StmtPtr> passFilter::DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                              const sqldb::Context& ctx,
                                                              std::string_view sql) {
  return chain.DmConnectionPrepareContext(c, ctx, sql);
}

sqldb::Result<void> passFilter::DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                         const sqldb::Context& ctx) {
  return chain.DmConnectionResetSession(c, ctx);
}

// The value goes on by reference, so any change a later filter or the connection's own check makes
// to it reaches the caller.
sqldb::Result<void> passFilter::DmConnectionCheckNamedValue(filterChain& chain, DmConnection& c,
                                                            sqldb::NamedValue& value) {
  return chain.DmConnectionCheckNamedValue(c, value);
}

sqldb::Result<void> passFilter::DmStatementClose(filterChain& chain, DmStatement& s) {
  return chain.DmStatementClose(s);
}

sqldb::Result<RowsPtr> passFilter::DmStatementQueryContext(
    filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
    std::span<const sqldb::NamedValue> args) {
  return chain.DmStatementQueryContext(s, ctx, args);
}

sqldb::Result<sqldb::driver::ExecResult> passFilter::DmStatementExecContext(
    filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
    std::span<const sqldb::NamedValue> args) {
  return chain.DmStatementExecContext(s, ctx, args);
}

// `dest` is filled by whatever lies further down the chain; this filter neither reads nor clears
// it.
sqldb::Result<void> passFilter::DmRowsNext(filterChain& chain, DmRows& r,
                                           std::vector<sqldb::Value>& dest) {
  return chain.DmRowsNext(r, dest);
}

sqldb::Result<void> passFilter::DmRowsClose(filterChain& chain, DmRows& r) {
  return chain.DmRowsClose(r);
}

}  // namespace dm
