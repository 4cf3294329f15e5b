#pragma once
// DmConnection: one logged-in session with a DM server, as the generic layer
// sees it.
//
// Ownership: the connection owns its transport and its watcher thread, and
// shares the ownership of its connector, which it needs until it is
// destroyed (settings, the endpoint group for reconnection).
//
// Threading: one caller at a time uses the connection (the generic layer
// guarantees it). The one other thread is the connection's cancellation
// watcher: while a watched operation runs, the watcher waits on the caller's
// context and, when that fires first, records the error in `canceled`, marks
// the connection closed and closes the socket, so the blocked exchange fails.
// The watcher never sends anything: releasing statements on the server is
// done only by close() on the owner's thread. `closed` and `canceled` are the
// only state the two threads share.
//
// Errors: every operation on a closed connection answers the bad-connection
// marker. An operation that fails because the watcher cancelled it answers
// the context's error ("context deadline exceeded" or "context canceled"),
// with the transport's failure in its text.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <unordered_set>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "dm/binding.h"
#include "dm/connect_settings.h"
#include "dm/dm_statement.h"
#include "dm/filterable.h"
#include "dm/session_transport.h"
#include "dm/session_values.h"
#include "dm/sql_translation.h"
#include "dm/sqltext/lexer.h"
#include "sqldb/driver.h"

namespace dm::session {
class Access;
struct SessionChanges;
}  // namespace dm::session

namespace dm {

class DmConnector;
class ConnectionLobs;

class DmConnection final : public sqldb::driver::Conn, public filterable, public SessionValues {
 public:
  // How long closing may spend releasing statement handles on the server
  // when the caller's deadline does not end it sooner.
  static constexpr std::chrono::seconds kCloseLimit{2};

  // A fresh, unconnected connection of `connector` (the `init` values).
  explicit DmConnection(std::shared_ptr<DmConnector> connector);
  ~DmConnection() override;
  DmConnection(const DmConnection&) = delete;
  DmConnection& operator=(const DmConnection&) = delete;

  // --- Public operations: each passes the connection's filter chain first.
  sqldb::Result<void> Close();
  sqldb::Result<void> Ping(const sqldb::Context& ctx);
  sqldb::Result<RowsPtr> Query(std::string_view sql, std::span<const sqldb::NamedValue> args);
  sqldb::Result<RowsPtr> QueryContext(const sqldb::Context& ctx, std::string_view sql,
                                      std::span<const sqldb::NamedValue> args);
  sqldb::Result<StmtPtr> Prepare(std::string_view sql);
  sqldb::Result<StmtPtr> PrepareContext(const sqldb::Context& ctx, std::string_view sql);
  sqldb::Result<void> ResetSession(const sqldb::Context& ctx);
  sqldb::Result<void> CheckNamedValue(sqldb::NamedValue& value);

  // --- sqldb::driver::Conn, routed to the public operations.
  sqldb::Result<void> ping(const sqldb::Context& ctx) override { return Ping(ctx); }
  sqldb::Result<StmtPtr> prepare(const sqldb::Context& ctx, std::string_view sql) override {
    return PrepareContext(ctx, sql);
  }
  sqldb::Result<RowsPtr> query(const sqldb::Context& ctx, std::string_view sql,
                               std::span<const sqldb::NamedValue> args) override {
    return QueryContext(ctx, sql, args);
  }
  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context& ctx, std::string_view sql,
                                                std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<std::unique_ptr<sqldb::driver::Tx>> begin(const sqldb::Context& ctx,
                                                          const sqldb::driver::TxOptions&) override;
  sqldb::Result<void> reset_session(const sqldb::Context& ctx) override {
    return ResetSession(ctx);
  }
  sqldb::Result<void> check_named_value(sqldb::NamedValue& v) override {
    return CheckNamedValue(v);
  }
  bool is_valid() const override { return !isClosed(); }
  // Close() through the chain; but while an operation of the owner is under
  // way (the call comes from another thread to unblock it), only cancel with
  // "context canceled", sending nothing.
  sqldb::Result<void> close() override;

  // --- The connection's own implementations (the end of the chain).
  sqldb::Result<void> closeImpl();
  sqldb::Result<void> pingImpl(const sqldb::Context& ctx);
  sqldb::Result<RowsPtr> queryImpl(std::string_view sql, std::span<const sqldb::NamedValue> args);
  sqldb::Result<RowsPtr> queryContextImpl(const sqldb::Context& ctx, std::string_view sql,
                                          std::span<const sqldb::NamedValue> args);
  sqldb::Result<StmtPtr> prepareImpl(std::string_view sql);
  sqldb::Result<StmtPtr> prepareContextImpl(const sqldb::Context& ctx, std::string_view sql);
  sqldb::Result<void> resetSessionImpl(const sqldb::Context& ctx);
  sqldb::Result<void> checkNamedValueImpl(sqldb::NamedValue& value);

  // --- Session establishment (connectSingle): dial, watch `ctx`, log in,
  // set the schema. The caller's context bounds all of it: the dial gets the
  // shorter of the socket time-out and the time left, and the watcher
  // cancels a login or schema step that outlives it. On failure the
  // connection is closed.
  sqldb::Result<void> establish(const std::string& host, std::int32_t port,
                                const sqldb::Context& ctx);

  // --- Re-establishment (failover). reconnect() logs this same object in
  // again through the connector's endpoint group, with no deadline, and
  // gives every open statement a new handle, preparing again each one that
  // had been prepared; open rows are closed (their cursors are gone). On
  // failure the connection is closed. The first error is returned.
  // `loginMode` replaces the connector's for this walk when given.
  sqldb::Result<void> reconnect(std::optional<std::int32_t> loginMode = {});
  // One login attempt of reconnect(): drops the old session, puts the
  // session values back to a fresh connection's and logs in at host:port.
  sqldb::Result<void> relogin(const std::string& host, std::int32_t port,
                              const sqldb::Context& ctx);
  // The endpoint this connection logged in to last.
  const std::string& serverHost() const { return serverHost_; }
  std::int32_t serverPort() const { return serverPort_; }

  // --- Statement text on its way to the server (dm_connection_text.cpp).
  // Literals are read as this session's server reads them (BackslashEscape).
  // Escape processing with the connector's keywords.
  sqldb::Result<std::string> escape(std::string_view text);
  // Constant lifting in the session's text encoding; the lifted values are
  // appended to `params`. The lifted text is `text` itself or lies in the
  // connection's own room, valid until the next lifting.
  sqldb::Result<std::string_view> execOpt(std::string_view text, session::OptParameters& params);

  // --- Internal operations for other parts of the driver.
  // Runs a text without parameters and without translation (`executeInner`
  // of kind exec); fails with 9006 when it produced rows.
  sqldb::Result<sqldb::driver::ExecResult> execDirect(std::string_view sql);
  // Runs a query text without translation; fails with 9005 when no rows.
  sqldb::Result<RowsPtr> queryDirect(std::string_view sql);
  // Ends the transaction (rollback): in auto-commit mode nothing is sent
  // (6040 unless alwayseAllowCommit); otherwise the rollback request, then
  // trxFinish. Afterwards auto-commit is the connector's again and a
  // read-only session is made writable.
  sqldb::Result<void> rollback();
  // Stores `err` in `canceled`, marks the connection closed and closes the
  // socket. Safe from any thread; sends nothing.
  void cancel(const sqldb::Error& err);

  bool isClosed() const { return closed_.load(std::memory_order_acquire); }
  // The error that cancelled the connection, if any.
  std::optional<sqldb::Error> canceled() const;
  // Why a closed connection is closed: the recorded cancellation, else the
  // bad-connection error.
  sqldb::Error closedReason() const { return canceled().value_or(sqldb::bad_connection_error()); }
  DmConnector& connector() const { return *dmConnector; }
  // "host:port" of the server this connection logged in to.
  const std::string& serverAddress() const { return serverAddr; }
  SessionTransport* transport() const { return Access.get(); }

  // --- The translator's key look-ups: the key columns of `table` in
  // `schema` (as a statement names it; empty: the session's current schema),
  // in key order (empty: no such key).
  sqldb::Result<std::vector<std::string>> ListTablePrimaryKey(std::string_view table);
  sqldb::Result<std::vector<std::string>> ListTableUniqueKey(std::string_view table);
  sqldb::Result<std::vector<std::string>> ListTablePrimaryKey(std::string_view schema,
                                                              std::string_view table);
  sqldb::Result<std::vector<std::string>> ListTableUniqueKey(std::string_view schema,
                                                             std::string_view table);
  // Both, bound to this connection, for the translator.
  KeyLookups keyLookups();

  // --- Statement layer.
  // The protocol session statements exchange their messages on (the
  // transport's), or null when the transport carries no statements.
  session::Access* sessionAccess() const;
  // Open statements register themselves and leave when they close, so that
  // closing the connection can release their handles.
  void registerStatement(DmStatement* stmt) { stmtMap.insert(stmt); }
  void unregisterStatement(DmStatement* stmt) { stmtMap.erase(stmt); }
  // The oldest handle a closed statement left for reuse, taken out of the
  // pool; nullopt when the pool is empty.
  std::optional<stmtPoolInfo> takePooledHandle();
  // Keeps a closed statement's handle for reuse while the pool holds fewer
  // than the connector's stmtPoolMaxSize; false (nothing kept) otherwise.
  bool poolHandle(const stmtPoolInfo& handle);
  // Session flags: auto-commit mode of the statements sent, and whether the
  // server reported a transaction ended (by a rollback or a statement).
  bool autoCommit() const { return autoCommit_; }
  void setAutoCommit(bool on) { autoCommit_ = on; }
  bool trxFinished() const { return trxFinish; }
  // Whether the last argument checked (CheckNamedValue) was a batch of rows
  // (DmBatch); statements made afterwards take it.
  bool batchArgs() const { return isBatch; }
  const ConnectSettings& settings() const;
  // What value conversion takes from this session: the text conversion
  // (server encoding) and this connection's time zones.
  // LOBs read on this connection keep its LOB channel and read through it
  // until the connection closes.
  TextCodec textCodec() const;
  // What an execution response changed in the session: this connection's
  // values only, never the connector's settings.
  void applyChanges(const session::SessionChanges& changes);
  // The error an operation returns for `err` (the cancellation's when the
  // watcher cancelled the connection).
  sqldb::Error failureFor(const sqldb::Error& err) const { return failureOf(err); }

 private:
  // Handles of closed statements, oldest first, and the open statements.
  std::deque<stmtPoolInfo> stmtPool;
  std::unordered_set<DmStatement*> stmtMap;
  // host:port of the server this connection logged in to.
  std::string serverAddr;
  std::string serverHost_;
  std::int32_t serverPort_ = 0;

  // The way back to this session for LOBs left on the server; detached
  // when the connection goes.
  std::shared_ptr<ConnectionLobs> lobs_;

  // The SQL lexer of escape processing and constant lifting, and the room
  // of the lifted text, both kept from statement to statement.
  sqltext::Lexer lexer_;
  std::string liftedRoom_;

  // Connection state.
  bool trxFinish = false;
  bool autoCommit_ = true;
  bool isBatch = false;

  // Watcher operations.
  void startWatcher();
  sqldb::Result<void> watchCancel(const sqldb::Context& ctx);
  void finish();
  void watchLoop(std::stop_token stop);
  // Frees the statement handles on the server, bounded in time (close only).
  void releaseHandles(session::Access& access);
  // Marks closed and closes the signals and socket; true for the caller that
  // did it. Never sends anything.
  bool markClosedAndAbort();
  // The error an operation returns for `err`: the cancellation's error when
  // the watcher cancelled the connection, else `err` itself.
  sqldb::Error failureOf(const sqldb::Error& err) const;
  sqldb::Result<void> checkOpen() const;

  enum class ExecKind { query = 1, exec = 2 };
  struct ExecOutcome {
    std::unique_ptr<DmRows> rows;
    sqldb::driver::ExecResult result;
  };
  sqldb::Result<ExecOutcome> executeInner(std::string_view sql, ExecKind kind);
  // The first column of every row of the internal statement `sql` run with
  // `args` bound in order (the key look-ups' catalogue query).
  sqldb::Result<std::vector<sqldb::Value>> runCatalogQuery(std::string_view sql,
                                                           const std::vector<std::string>& args);
  // The owner a key look-up searches: the schema a statement named, folded
  // as the server folds names, else the session's current schema.
  std::string lookupOwner(std::string_view schema) const;
  // A one-query statement: translate, prepare, bind, execute; the rows own
  // the statement. A failed execution prints the statement's diagnostic.
  sqldb::Result<std::unique_ptr<DmRows>> queryWithArgs(std::string_view sql,
                                                       std::span<const sqldb::NamedValue> args);

  // Never null. Declared before the transport and the watcher, so that it
  // is released after both are gone.
  std::shared_ptr<DmConnector> dmConnector;
  std::unique_ptr<SessionTransport> Access;

  // Cancellation watcher state, guarded by mu_.
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<sqldb::Context> watcher_;  // queue of one deadline to watch
  bool finished_ = false;                  // the owner's finish signal
  bool finishTaken_ = false;               // the watcher took it
  bool closech_ = false;                   // the close signal
  std::stop_source watchStop_;             // wakes the watcher's wait on a context
  std::optional<sqldb::Error> canceled_;
  bool watching = false;  // owner only
  // The deadline of the latest operation's context (owner only): closing
  // ends by it.
  std::optional<sqldb::Context::Clock::time_point> callerDeadline_;
  std::jthread watcherThread_;

  std::atomic<bool> closed_{false};
  std::atomic<int> busy_{0};  // public operations under way on the owner's thread
  friend class BusyScope;
};

}  // namespace dm
