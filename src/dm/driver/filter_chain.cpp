/*
 * Walks a connector or connection call through its filters and then into the object's own
 * implementation. Each entry point asks next() for a filter. With one, it calls that filter's hook
 * and passes the chain, so the filter can call the same entry point again to continue. With none,
 * it calls the matching Impl method, which ends the walk. The file also turns settings into filter
 * switches and keeps a process-wide, lock-guarded table of factories, one per FilterKind, from
 * which createFilterChain builds chains in a fixed order.
 */
#include "dm/filter_chain.h"

#include <array>
#include <mutex>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"

namespace dm {

// A filter that returns without calling back into the chain ends the walk there: its result is
// what the caller gets, and connectImpl never runs.
sqldb::Result<ConnPtr> filterChain::DmConnectorConnect(DmConnector& c, const sqldb::Context& ctx) {
  if (filter* f = next()) return f->DmConnectorConnect(*this, c, ctx);
  return c.connectImpl(ctx);
}

sqldb::Result<void> filterChain::DmConnectionClose(DmConnection& c) {
  if (filter* f = next()) return f->DmConnectionClose(*this, c);
  return c.closeImpl();
}

sqldb::Result<void> filterChain::DmConnectionPing(DmConnection& c, const sqldb::Context& ctx) {
  if (filter* f = next()) return f->DmConnectionPing(*this, c, ctx);
  return c.pingImpl(ctx);
}

sqldb::Result<RowsPtr> filterChain::DmConnectionQuery(DmConnection& c, std::string_view sql,
                                                      std::span<const sqldb::NamedValue> args) {
  if (filter* f = next()) return f->DmConnectionQuery(*this, c, sql, args);
  return c.queryImpl(sql, args);
}

sqldb::Result<RowsPtr> filterChain::DmConnectionQueryContext(
    DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
    std::span<const sqldb::NamedValue> args) {
  if (filter* f = next()) return f->DmConnectionQueryContext(*this, c, ctx, sql, args);
  return c.queryContextImpl(ctx, sql, args);
}

sqldb::Result<StmtPtr> filterChain::DmConnectionPrepare(DmConnection& c, std::string_view sql) {
  if (filter* f = next()) return f->DmConnectionPrepare(*this, c, sql);
  return c.prepareImpl(sql);
}

sqldb::Result<StmtPtr> filterChain::DmConnectionPrepareContext(DmConnection& c,
                                                               const sqldb::Context& ctx,
                                                               std::string_view sql) {
  if (filter* f = next()) return f->DmConnectionPrepareContext(*this, c, ctx, sql);
  return c.prepareContextImpl(ctx, sql);
}

sqldb::Result<void> filterChain::DmConnectionResetSession(DmConnection& c,
                                                          const sqldb::Context& ctx) {
  if (filter* f = next()) return f->DmConnectionResetSession(*this, c, ctx);
  return c.resetSessionImpl(ctx);
}

sqldb::Result<void> filterChain::DmConnectionCheckNamedValue(DmConnection& c,
                                                             sqldb::NamedValue& value) {
  if (filter* f = next()) return f->DmConnectionCheckNamedValue(*this, c, value);
  return c.checkNamedValueImpl(value);
}

// Numbers become flags through != 0, so any non-zero doSwitch turns its flag on here (3 gives
// true), while switchesForProperties accepts only 1 or 2 (3 gives false).
FilterSwitches switchesForConnector(std::int64_t processLogLevel, bool processStatEnable,
                                    std::int64_t doSwitch, bool rwSeparate) {
  return {processLogLevel != 0, processStatEnable, doSwitch != 0, rwSeparate};
}

FilterSwitches switchesForProperties(std::int64_t logLevel, bool statEnable, std::int64_t doSwitch,
                                     bool rwSeparate) {
  return {logLevel != 0, statEnable, doSwitch == 1 || doSwitch == 2, rwSeparate};
}

namespace {

struct Factories {
  std::mutex mu;
  std::array<FilterFactory, 4> make;  // indexed by FilterKind, guarded by mu
};

Factories& factories() {
  // A function-local static is built once, on first use, even under concurrent calls, so factories
  // may be registered before any chain exists.
  static Factories f;
  return f;
}

}  // namespace

void setFilterFactory(FilterKind kind, FilterFactory factory) {
  auto& f = factories();
  std::lock_guard lock(f.mu);
  f.make[static_cast<std::size_t>(kind)] = std::move(factory);
}

// Fills the slot only while it is empty, so an explicit setFilterFactory wins whichever of the two
// runs first.
void setDefaultFilterFactory(FilterKind kind, FilterFactory factory) {
  auto& f = factories();
  std::lock_guard lock(f.mu);
  auto& slot = f.make[static_cast<std::size_t>(kind)];
  if (!slot) slot = std::move(factory);
}

std::shared_ptr<filterChain> createFilterChain(const FilterSwitches& switches) {
  auto chain = std::make_shared<filterChain>();
  const std::array<std::pair<FilterKind, bool>, 4> order = {{
      {FilterKind::log, switches.log},
      {FilterKind::stat, switches.stat},
      {FilterKind::reconnect, switches.reconnect},
      {FilterKind::rw, switches.rw},
  }};
  auto& f = factories();
  // The lock stays held while factories run, so a factory must not register factories itself.
  std::lock_guard lock(f.mu);
  // Example: with log and rw on, stat and reconnect off, and no rw factory registered, the chain
  // holds only the log filter; a factory that returns null is skipped the same way.
  for (const auto& [kind, on] : order) {
    if (!on) continue;
    const auto& make = f.make[static_cast<std::size_t>(kind)];
    if (!make) continue;
    if (auto made = make()) chain->filters.push_back(std::move(made));
  }
  return chain;
}

}  // namespace dm
