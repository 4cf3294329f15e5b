// Re-establishing a connection in place after its server went away.
//
// The application keeps the same connection and statement objects; only
// the session under them is new. A statement's old handle and any cursor
// it had died with the old session, so every statement gets a new handle
// and a prepared one is prepared again; rows that were open cannot go on
// and answer an error from then on (never a short result).

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"
#include "dm/session/access.h"
#include "dm/session/statement_messages.h"

namespace dm {

sqldb::Result<void> DmConnection::relogin(const std::string& host, std::int32_t port,
                                          const sqldb::Context& ctx) {
  // The old session first, entirely: socket, watcher thread, signals.
  if (!closed_.exchange(true, std::memory_order_acq_rel)) {
    std::lock_guard lock(mu_);
    closech_ = true;
    watchStop_.request_stop();
  }
  cv_.notify_all();
  if (Access) {
    Access->abort();
    (void)Access->close();
    Access.reset();
  }
  if (watcherThread_.joinable() && watcherThread_.get_id() != std::this_thread::get_id()) {
    watcherThread_.join();
  }
  watcherThread_ = std::jthread();
  {
    std::lock_guard lock(mu_);
    closech_ = false;
    canceled_.reset();
    watcher_.reset();
    finished_ = false;
    finishTaken_ = false;
    watchStop_ = std::stop_source();
  }
  watching = false;
  // A fresh connection's session values; the language of dates and the
  // message version stay what they were.
  const auto language = OracleDateLanguage;
  const auto msgVersion = MsgVersion;
  static_cast<SessionValues&>(*this) = SessionValues{};
  OracleDateLanguage = language;
  MsgVersion = msgVersion;
  trxFinish = false;
  autoCommit_ = dmConnector->settings().autoCommit;
  closed_.store(false, std::memory_order_release);
  return establish(host, port, ctx);
}

sqldb::Result<void> DmConnection::reconnect(std::optional<std::int32_t> loginMode) {
  // Statements stay registered through the walk, but out of reach of the
  // closing that a failed attempt does (which would detach them).
  auto keep = std::move(stmtMap);
  stmtMap.clear();
  stmtPool.clear();
  auto made = dmConnector->reconnect(*this, loginMode);
  stmtMap.insert(keep.begin(), keep.end());
  if (!made) {
    for (DmStatement* stmt : stmtMap) stmt->detach();
    stmtMap.clear();
    markClosedAndAbort();
    return made;
  }
  sqldb::Result<void> first = sqldb::ok();
  for (DmStatement* stmt : keep) {
    auto again = stmt->reestablish();
    if (!again && first) first = sqldb::fail(again.error());
  }
  return first;
}

sqldb::Result<void> DmStatement::reestablish() {
  if (openRows_ != nullptr) {
    innerRows* rows = openRows_;
    openRows_ = nullptr;
    rows->detach();
  }
  session::Access* access = dmConn != nullptr ? dmConn->sessionAccess() : nullptr;
  if (access == nullptr)
    return sqldb::fail(dm::raise(ECGO_COMMUNITION_ERROR, "\tno session transport"));
  session::AllocStmtMessage alloc;
  if (auto r = access->roundTrip(alloc); !r) return sqldb::fail(failure(r.error()));
  id_ = alloc.handle;
  readBaseColName_ = alloc.readBaseColName;
  if (!prepared_) return sqldb::ok();
  prepared_ = false;
  return prepare();
}

}  // namespace dm
