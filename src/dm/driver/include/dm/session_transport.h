#pragma once
// What a connection needs of its session transport, and how one is dialled.
//
// The transport of the protocol layer is adapted to this interface, so the
// connection's lifecycle (watcher, close, deadline) does not depend on how
// frames travel, and tests can stand in a scripted transport.
//
// Threading: one owner thread calls connect, freeStmt and close; abort may
// be called from any thread at any time, also while the owner is blocked in
// an exchange, which then fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dm/session_values.h"
#include "sqldb/context.h"
#include "sqldb/result.h"

namespace dm::session {
class Access;
}  // namespace dm::session

namespace dm {

struct ConnectSettings;

class SessionTransport {
 public:
  virtual ~SessionTransport() = default;
  // Startup, TLS, key exchange and login on the dialled socket; sets the
  // session values the server reports (the SessionFacts part of `values`)
  // in place. After a failure they may be partly set; the connection is
  // closed then. `ctx` is the caller's; the connection's watcher aborts
  // the transport when it fires.
  virtual sqldb::Result<void> connect(const sqldb::Context& ctx, SessionValues& values) = 0;
  // Releases one statement handle on the server (owner only).
  virtual sqldb::Result<void> freeStmt(std::int32_t handle) = 0;
  // Rolls the session's transaction back (owner only).
  virtual sqldb::Result<void> rollback() = 0;
  // Closes the socket from any thread, sending nothing; idempotent. A
  // blocked exchange fails promptly afterwards.
  virtual void abort() = 0;
  // Closes the socket (owner only); idempotent.
  virtual sqldb::Result<void> close() = 0;
  // The protocol session that statements exchange their messages on (owner
  // only), or null for a transport that carries no statements.
  virtual session::Access* statementSession() = 0;
};

struct DialRequest {
  std::string host;
  std::int32_t port = 0;
  // Bound of the TCP connect; zero means none of the driver's own. Already
  // the shorter of the connector's socket time-out and the caller's deadline.
  std::chrono::milliseconds timeout{0};
  const ConnectSettings* settings = nullptr;
  // The caller's context; the dial ends when it does.
  const sqldb::Context* ctx = nullptr;
};

// Opens the socket to one server and makes the transport over it; the dial
// failure is ECGO_COMMUNITION_ERROR with the dial address in its detail.
using TransportDialer =
    std::function<sqldb::Result<std::unique_ptr<SessionTransport>>(const DialRequest&)>;

// The dialer connectors use unless they are given one: the protocol layer
// installs it at start-up. Before that, dialling fails with a clear error.
void setDefaultDialer(TransportDialer dialer);
// The installed default, or an empty function.
TransportDialer defaultDialer();

// Dials with `dialer`, else with the default installed now.
sqldb::Result<std::unique_ptr<SessionTransport>> dialWith(const TransportDialer& dialer,
                                                          const DialRequest& req);

}  // namespace dm
