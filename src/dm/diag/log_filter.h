#pragma once
// logFilter: records every operation of the driver's objects in the driver
// log. Statements and rows that pass it come back wrapped, so that their
// own operations are logged too, under their connection's name.
//
// What a line says: "{ source } method(types): return;  [PARAMS]: ...;
// [USED TIME]: ..." (see log_record.h). A failing operation is an ERROR
// line at every level; a successful one with a SQL text is an SQL line from
// level 3; any other successful one an INFO line from level 4. The end of
// a row set is a success.

#include <memory>

#include "dm/diag/logger.h"
#include "dm/filter.h"

namespace dm::diag {

class logFilter final : public passFilter {
 public:
  explicit logFilter(std::shared_ptr<const Logger> logger) : logger_(std::move(logger)) {}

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

 private:
  std::shared_ptr<const Logger> logger_;
};

}  // namespace dm::diag
