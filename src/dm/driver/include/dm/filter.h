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
// Statements and rows add their operations here when they join the chain.

#include <memory>
#include <span>
#include <string_view>

#include "sqldb/context.h"
#include "sqldb/driver.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm {

class DmConnector;
class DmConnection;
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
};

}  // namespace dm
