#pragma once
// The chain of filters an object's public operations pass through, and the
// rules that decide which filters a chain gets.
//
// Dispatch: a public operation sets `fpos` to 0 and calls the chain's
// operation of the same name; while filters remain, the chain hands the call
// to the filter at `fpos` (advancing it), and once all have run it calls the
// object's own implementation. A chain belongs to one caller at a time (a
// connection's chain is shared by its statements and rows, which the same
// caller uses).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dm/filter.h"
#include "dm/filter_switches.h"

namespace dm {

class filterChain {
 public:
  std::vector<std::shared_ptr<filter>> filters;
  std::size_t fpos = 0;

  bool empty() const { return filters.empty(); }
  // Restarts the chain for a new public operation.
  filterChain& reset() {
    fpos = 0;
    return *this;
  }

  sqldb::Result<ConnPtr> DmConnectorConnect(DmConnector& c, const sqldb::Context& ctx);
  sqldb::Result<void> DmConnectionClose(DmConnection& c);
  sqldb::Result<void> DmConnectionPing(DmConnection& c, const sqldb::Context& ctx);
  sqldb::Result<RowsPtr> DmConnectionQuery(DmConnection& c, std::string_view sql,
                                           std::span<const sqldb::NamedValue> args);
  sqldb::Result<RowsPtr> DmConnectionQueryContext(DmConnection& c, const sqldb::Context& ctx,
                                                  std::string_view sql,
                                                  std::span<const sqldb::NamedValue> args);
  sqldb::Result<StmtPtr> DmConnectionPrepare(DmConnection& c, std::string_view sql);
  sqldb::Result<StmtPtr> DmConnectionPrepareContext(DmConnection& c, const sqldb::Context& ctx,
                                                    std::string_view sql);
  sqldb::Result<void> DmConnectionResetSession(DmConnection& c, const sqldb::Context& ctx);
  sqldb::Result<void> DmConnectionCheckNamedValue(DmConnection& c, sqldb::NamedValue& value);
  sqldb::Result<void> DmStatementClose(DmStatement& s);
  sqldb::Result<RowsPtr> DmStatementQueryContext(DmStatement& s, const sqldb::Context& ctx,
                                                 std::span<const sqldb::NamedValue> args);
  sqldb::Result<sqldb::driver::ExecResult> DmStatementExecContext(
      DmStatement& s, const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args);
  sqldb::Result<void> DmRowsNext(DmRows& r, std::vector<sqldb::Value>& dest);
  sqldb::Result<void> DmRowsClose(DmRows& r);

 private:
  filter* next() { return fpos < filters.size() ? filters[fpos++].get() : nullptr; }
};

// Rules for a connector's chain (and its connections'): log when the
// process-wide log level is not 0, statistics when process-wide statistics
// are on, reconnect when `doSwitch` is not 0, read/write split when
// `rwSeparate` is set.
FilterSwitches switchesForConnector(std::int64_t processLogLevel, bool processStatEnable,
                                    std::int64_t doSwitch, bool rwSeparate);

// Rules for a chain built from a property set (the driver's own, from the
// service file's global properties): log when the set's log level is not 0,
// statistics when its statEnable holds, reconnect only for `doSwitch` 1 or
// 2, read/write split when its `rwSeparate` is set.
FilterSwitches switchesForProperties(std::int64_t logLevel, bool statEnable, std::int64_t doSwitch,
                                     bool rwSeparate);

// Makes the filter of one kind; installed by the module that implements it.
// A kind with no factory yet contributes no filter.
using FilterFactory = std::function<std::shared_ptr<filter>()>;
void setFilterFactory(FilterKind kind, FilterFactory factory);
// The same, unless a factory of that kind is already set: the driver's own
// filters give way to one an application (or a test) installed first.
void setDefaultFilterFactory(FilterKind kind, FilterFactory factory);

// createFilterChain: a new chain with the switched-on filters in order.
std::shared_ptr<filterChain> createFilterChain(const FilterSwitches& switches);

}  // namespace dm
