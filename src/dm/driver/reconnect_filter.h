#pragma once
// reconnectFilter: re-establishes a connection whose server went away, and
// (doSwitch 2) moves a connection back to the preferred endpoint of a DSC
// cluster between transactions.
//
// It never repeats an operation: after a communication error the caller
// gets ECGO_CONNECTION_SWITCHED (the connection works again, on whichever
// server the group gave) or ECGO_CONNECTION_SWITCH_FAILED, each with the
// communication error's text in its detail, and decides itself what to run
// again. Every other error passes through unchanged.

#include <cstdint>
#include <memory>
#include <vector>

#include "dm/filter.h"
#include "dm/ha/dsc_sites.h"

namespace dm {

struct recoverInfo {
  // Milliseconds since the epoch of the last look for a preferred endpoint.
  std::int64_t checkEpRecoverTs = 0;
};

class reconnectFilter final : public passFilter {
 public:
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

// The communication error (6001) carried anywhere in `err`'s chain, or null.
const sqldb::Error* communicationError(const sqldb::Error& err);

// autoReconnect: for an error holding a communication error, reconnect and
// answer 20000 or 20001 with that error's text as detail; other errors as
// they are.
sqldb::Error autoReconnect(DmConnection& conn, const sqldb::Error& err);

// checkAndRecover: with doSwitch 2, between transactions, on a DSC cluster
// whose preferred endpoint is up again, reconnect (at most one look per
// switchInterval). None when nothing was done or the move worked.
std::optional<sqldb::Error> checkAndRecover(DmConnection& conn);

// loadDscEpSites: the cluster's endpoints as its catalogue reports them;
// empty when the query fails.
std::vector<ha::DscSite> loadDscEpSites(DmConnection& conn);

// The text loadDscEpSites runs.
extern const char* const kDscEpSitesQuery;

// Installs the high-availability filters' factories once per process.
void installHaFilters();

}  // namespace dm
