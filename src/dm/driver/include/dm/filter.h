#pragma once
// The interception interface of the driver's public operations.
//
// A filter does its own work around a call back into the chain (for example
// logging the call, timing it, or reconnecting and retrying it), and returns
// what the operation returns. The chain runs the filters in a fixed order
// (log, statistics, reconnect, read/write split) and then the object's own
// implementation. Filters are stateless with respect to one call: per-object
// state lives in the object's filterable slots.
//
// A statement's and its rows' operations pass the chain of the connection
// that owns the statement.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/driver.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm {

class DmConnector;
class DmConnection;
class DmStatement;
class DmRows;
class filterChain;

using ConnPtr = std::unique_ptr<DmConnection>;
using RowsPtr = std::unique_ptr<sqldb::driver::Rows>;
using StmtPtr = std::unique_ptr<sqldb::driver::Stmt>;

class filter {
 public:
  virtual ~filter() = default;

  virtual sqldb::Result<ConnPtr> DmConnectorConnect(filterChain& chain, DmConnector& c,
                                                    const sqldb::Context& ctx) = 0;
  virtual sqldb::Result<void> DmConnectionClose(filterChain& chain, DmConnection& c) = 0;
  virtual sqldb::Result<void> DmConnectionPing(filterChain& chain, DmConnection& c,
                                               const sqldb::Context& ctx) = 0;
  virtual sqldb::Result<RowsPtr> DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                   std::string_view sql,
                                                   std::span<const sqldb::NamedValue> args) = 0;
  virtual sqldb::Result<RowsPtr> DmConnectionQueryContext(
      filterChain& chain, DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
      std::span<const sqldb::NamedValue> args) = 0;
  virtual sqldb::Result<StmtPtr> DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                     std::string_view sql) = 0;
  virtual sqldb::Result<StmtPtr> DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                            const sqldb::Context& ctx,
                                                            std::string_view sql) = 0;
  virtual sqldb::Result<void> DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                       const sqldb::Context& ctx) = 0;
  virtual sqldb::Result<void> DmConnectionCheckNamedValue(filterChain& chain, DmConnection& c,
                                                          sqldb::NamedValue& value) = 0;
  virtual sqldb::Result<void> DmStatementClose(filterChain& chain, DmStatement& s) = 0;
  virtual sqldb::Result<RowsPtr> DmStatementQueryContext(
      filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
      std::span<const sqldb::NamedValue> args) = 0;
  // Execution of a statement that is not a query (writes reach the server
  // this way).
  virtual sqldb::Result<sqldb::driver::ExecResult> DmStatementExecContext(
      filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
      std::span<const sqldb::NamedValue> args) = 0;
  virtual sqldb::Result<void> DmRowsNext(filterChain& chain, DmRows& r,
                                         std::vector<sqldb::Value>& dest) = 0;
  virtual sqldb::Result<void> DmRowsClose(filterChain& chain, DmRows& r) = 0;
};

// A filter that only passes every call on; real filters override the
// operations they intercept.
class passFilter : public filter {
 public:
  sqldb::Result<ConnPtr> DmConnectorConnect(filterChain& chain, DmConnector& c,
                                            const sqldb::Context& ctx) override;
  sqldb::Result<void> DmConnectionClose(filterChain& chain, DmConnection& c) override;
  sqldb::Result<void> DmConnectionPing(filterChain& chain, DmConnection& c,
                                       const sqldb::Context& ctx) override;
  sqldb::Result<RowsPtr> DmConnectionQuery(filterChain& chain, DmConnection& c,
                                           std::string_view sql,
                                           std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<RowsPtr> DmConnectionQueryContext(filterChain& chain, DmConnection& c,
                                                  const sqldb::Context& ctx, std::string_view sql,
                                                  std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<StmtPtr> DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                             std::string_view sql) override;
  sqldb::Result<StmtPtr> DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                    const sqldb::Context& ctx,
                                                    std::string_view sql) override;
  sqldb::Result<void> DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                               const sqldb::Context& ctx) override;
  sqldb::Result<void> DmConnectionCheckNamedValue(filterChain& chain, DmConnection& c,
                                                  sqldb::NamedValue& value) override;
  sqldb::Result<void> DmStatementClose(filterChain& chain, DmStatement& s) override;
  sqldb::Result<RowsPtr> DmStatementQueryContext(filterChain& chain, DmStatement& s,
                                                 const sqldb::Context& ctx,
                                                 std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<sqldb::driver::ExecResult> DmStatementExecContext(
      filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
      std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<void> DmRowsNext(filterChain& chain, DmRows& r,
                                 std::vector<sqldb::Value>& dest) override;
  sqldb::Result<void> DmRowsClose(filterChain& chain, DmRows& r) override;
};

}  // namespace dm
