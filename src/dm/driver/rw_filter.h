#pragma once
// rwFilter: read/write separation. Every connection of a pool with
// rwSeparate is a pair: the primary connection the application holds, and
// a hidden connection to one of the primary's standbys (chosen from the
// primary's catalogue). Read-only statements are spread over the two in the
// proportion rwPercent; writes, and everything inside a transaction begun
// on the primary, run on the primary. Statements that set the session (its
// schema, time zone, isolation, read-only state and parameters) run on
// both sides, and are recorded so that a standby opened later gets them
// before it serves a read.
//
// A failure on the standby never reaches the application: the statement
// runs once on the primary instead (and a communication error drops the
// standby, which is sought again at most once per rwStandbyRecoverTime
// milliseconds). No statement is ever run twice on the primary.
//
// Ownership: the connection's rwInfo owns the standby connection, the
// connector it was made with, and the standby twins of the connection's
// statements; they go with the primary connection.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dm/filter.h"
#include "dm/ha/rw_counter.h"
#include "sqldb/value.h"

namespace dm {

class DmConnector;
class DmConnection;
class DmStatement;

// A session setting made on the pair, replayed on a new standby.
struct sessionSetting {
  std::string text;  // as the server ran it
  std::vector<sqldb::NamedValue> args;
};

struct rwInfo {
  // For one statement of the primary connection.
  struct stmtInfo {
    std::int64_t distribute = 0;
    std::unique_ptr<DmStatement> stmtStandby;  // its twin on the standby, or none
    DmStatement* stmtCurrent = nullptr;        // runs the next execution
    bool readOnly = true;
    std::string sql;  // as the application gave it (the standby translates it itself)
  };

  std::int64_t distribute = 0;  // 0 primary, 1 standby
  std::shared_ptr<ha::rwCounter> rwCounter;
  std::shared_ptr<DmConnector> standbyConnector;  // outlives connStandby
  std::unique_ptr<DmConnection> connStandby;
  DmConnection* connCurrent = nullptr;
  std::int64_t tryRecoverTs = 0;
  std::string standbyKey;  // "host:port" of the standby
  std::vector<sessionSetting> settings;
  std::map<DmStatement*, stmtInfo> stmts;  // destroyed before connStandby

  // Counts a primary decision when the standby had been chosen; decision 0.
  std::int64_t toPrimary();
};

class rwFilter final : public passFilter {
 public:
  sqldb::Result<ConnPtr> DmConnectorConnect(filterChain& chain, DmConnector& c,
                                            const sqldb::Context& ctx) override;
  sqldb::Result<void> DmConnectionClose(filterChain& chain, DmConnection& c) override;
  sqldb::Result<void> DmConnectionResetSession(filterChain& chain, DmConnection& c,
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
  sqldb::Result<void> DmStatementClose(filterChain& chain, DmStatement& s) override;
  sqldb::Result<RowsPtr> DmStatementQueryContext(filterChain& chain, DmStatement& s,
                                                 const sqldb::Context& ctx,
                                                 std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<sqldb::driver::ExecResult> DmStatementExecContext(
      filterChain& chain, DmStatement& s, const sqldb::Context& ctx,
      std::span<const sqldb::NamedValue> args) override;
};

// --- rwUtil.

// The pair's reconnect: the standby is dropped, the primary logged in again
// (DmConnection::reconnect, as a primary) and a standby sought anew.
sqldb::Result<void> rwReconnect(DmConnection& conn);
// A standby endpoint from the primary's catalogue ("host", port), none when
// it lists none; "choose valid standby error!" with the failure's text when
// neither catalogue query runs.
sqldb::Result<std::optional<std::pair<std::string, std::int32_t>>> chooseValidStandby(
    DmConnection& conn);
// Opens the standby of `conn` (none found: no standby) and replays the
// pair's session settings on it.
sqldb::Result<void> connectStandby(DmConnection& conn);
// Reopens a missing standby at most once per rwStandbyRecoverTime.
sqldb::Result<void> recoverStandby(DmConnection& conn);
// Drops the standby after a communication error on it.
void afterExceptionOnStandby(DmConnection& conn, const sqldb::Error& err);
// The standby connection of a pair, when it is open.
DmConnection* openStandby(DmConnection& conn);

extern const char* const kChooseStandbyQuery;
extern const char* const kChooseStandbyQueryOld;

}  // namespace dm
