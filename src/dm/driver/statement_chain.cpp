// A statement's and its rows' public operations, routed through the filter
// chain of the connection that owns them, and the chain's dispatch of them.
//
// Once the connection has gone (the statement was detached), nothing is
// left to intercept and the object's own implementation answers.

#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/dm_statement.h"
#include "dm/filter_chain.h"

namespace dm {
namespace {

filterChain* chainOf(DmConnection* conn) {
  if (conn == nullptr || !conn->filterChain || conn->filterChain->empty()) return nullptr;
  return conn->filterChain.get();
}

// Runs one operation from the start of `chain` and puts the chain's
// position back afterwards: a statement or rows object may be closed while
// another operation of the connection is passing the chain (rows that own
// their statement close it from inside their own close).
template <class F>
auto fromStart(filterChain& chain, F&& op) {
  const std::size_t saved = chain.fpos;
  chain.fpos = 0;
  auto result = op(chain);
  chain.fpos = saved;
  return result;
}

}  // namespace

sqldb::Result<sqldb::driver::ExecResult> DmStatement::exec(
    const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) {
  if (filterChain* chain = chainOf(conn()))
    return fromStart(*chain,
                     [&](filterChain& c) { return c.DmStatementExecContext(*this, ctx, args); });
  return execImpl(ctx, args);
}

sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> DmStatement::query(
    const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) {
  if (filterChain* chain = chainOf(conn()))
    return fromStart(*chain,
                     [&](filterChain& c) { return c.DmStatementQueryContext(*this, ctx, args); });
  return queryImpl(ctx, args);
}

sqldb::Result<void> DmStatement::close() {
  if (closed()) return sqldb::ok();
  if (filterChain* chain = chainOf(conn()))
    return fromStart(*chain, [&](filterChain& c) { return c.DmStatementClose(*this); });
  return closeImpl();
}

DmConnection* DmRows::connection() const {
  DmStatement* stmt = CurrentRows->statement();
  return stmt != nullptr ? stmt->conn() : nullptr;
}

sqldb::Result<void> DmRows::next(std::vector<sqldb::Value>& dest) {
  if (filterChain* chain = chainOf(connection()))
    return fromStart(*chain, [&](filterChain& c) { return c.DmRowsNext(*this, dest); });
  return nextImpl(dest);
}

sqldb::Result<void> DmRows::close() {
  if (closed_) return sqldb::ok();
  if (filterChain* chain = chainOf(connection()))
    return fromStart(*chain, [&](filterChain& c) { return c.DmRowsClose(*this); });
  return closeImpl();
}

sqldb::Result<void> filterChain::DmStatementClose(DmStatement& s) {
  if (filter* f = next()) return f->DmStatementClose(*this, s);
  return s.closeImpl();
}

sqldb::Result<RowsPtr> filterChain::DmStatementQueryContext(
    DmStatement& s, const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) {
  if (filter* f = next()) return f->DmStatementQueryContext(*this, s, ctx, args);
  return s.queryImpl(ctx, args);
}

sqldb::Result<sqldb::driver::ExecResult> filterChain::DmStatementExecContext(
    DmStatement& s, const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) {
  if (filter* f = next()) return f->DmStatementExecContext(*this, s, ctx, args);
  return s.execImpl(ctx, args);
}

sqldb::Result<void> filterChain::DmRowsNext(DmRows& r, std::vector<sqldb::Value>& dest) {
  if (filter* f = next()) return f->DmRowsNext(*this, r, dest);
  return r.nextImpl(dest);
}

sqldb::Result<void> filterChain::DmRowsClose(DmRows& r) {
  if (filter* f = next()) return f->DmRowsClose(*this, r);
  return r.closeImpl();
}

}  // namespace dm
