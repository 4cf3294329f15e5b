#pragma once
// statFilter: counts connections, statements, executions, errors and
// fetched rows into the statistics store. Statements and rows that pass it
// come back wrapped so that their executions and closes are counted too.
// Every operation it does not count, ping included, goes on down the chain.

#include <cstdint>
#include <memory>
#include <string>

#include "dm/diag/stat_store.h"
#include "dm/filter.h"

namespace dm {

// The statistics state of one connection, statement or rows object.
struct statInfo {
  std::int64_t constructNano = 0;
  std::shared_ptr<diag::connectionStat> connStat;
  std::int64_t lastExecuteStartNano = 0;
  std::int64_t lastExecuteTimeNano = 0;
  std::int64_t lastExecuteType = 0;  // 1 for a query
  bool firstResultSet = false;
  std::string lastExecuteSql;
  std::shared_ptr<diag::sqlStat> sqlStat;
  std::string sql;
  std::int64_t cursorIndex = 0;
  std::int64_t closeCount = 0;
  std::int64_t readStringLength = 0;
  std::int64_t readBytesLength = 0;
  std::int64_t openInputStreamCount = 0;
  std::int64_t openReaderCount = 0;
  // Statements of a connection prepared and not yet closed.
  std::shared_ptr<std::atomic<std::int64_t>> liveStmts =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace dm

namespace dm::diag {

struct StatSettings {
  std::int64_t sqlMaxCount = 100000;
  std::int64_t sqlRemoveMode = 0;  // 1: the oldest entry makes room
};

class statFilter final : public passFilter {
 public:
  statFilter(std::shared_ptr<statStore> store, StatSettings settings)
      : store_(std::move(store)), settings_(settings) {}

  sqldb::Result<ConnPtr> DmConnectorConnect(filterChain& chain, DmConnector& c,
                                            const sqldb::Context& ctx) override;
  sqldb::Result<void> DmConnectionClose(filterChain& chain, DmConnection& c) override;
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

 private:
  std::shared_ptr<statStore> store_;
  StatSettings settings_;
};

}  // namespace dm::diag
