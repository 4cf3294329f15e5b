#pragma once
// DmConnector: the settings of one pool and the way to its servers. A pool
// keeps one connector and makes every connection through it.
//
// Ownership: a connector is always owned by a std::shared_ptr (make it with
// std::make_shared); every connection it makes shares that ownership, so a
// connection stays usable, reconnection included, after the pool or the
// caller has dropped the connector. Connecting through a connector that no
// shared_ptr owns fails.
//
// Connecting walks the connector's endpoint group (several servers, tried
// in passes until one fits the login policy). The caller's context bounds
// the whole walk: each dial, each login, and the pauses between passes; when
// it fires, connecting ends with its error.
//
// Threading: connect may run on several threads at once; the settings are
// read-only after construction and the group locks its own state. The
// values a startup response overwrites (compress, compressID, isBdtaRS) are
// kept apart from them under startupMu_: every later connection of the
// pool starts up with what the server last answered, not with the DSN's.

#include <memory>
#include <mutex>
#include <optional>

#include "dm/connect_settings.h"
#include "dm/dm_connection.h"
#include "dm/filterable.h"
#include "dm/ha/endpoint_group.h"
#include "dm/session_transport.h"
#include "sqldb/driver.h"

namespace dm {

class DmConnector final : public sqldb::driver::Connector,
                          public filterable,
                          public std::enable_shared_from_this<DmConnector> {
 public:
  // `group` must hold at least one endpoint to connect to. A null `dialer`
  // uses the process default installed when a connection is made.
  DmConnector(ConnectSettings settings, std::shared_ptr<ha::EndpointGroup> group,
              TransportDialer dialer = nullptr);

  // Connect: through the connector's filter chain, then connectImpl().
  sqldb::Result<ConnPtr> Connect(const sqldb::Context& ctx);
  // The connector's own implementation: the endpoint group's walk.
  sqldb::Result<ConnPtr> connectImpl(const sqldb::Context& ctx);
  // sqldb::driver::Connector: Connect.
  sqldb::Result<std::unique_ptr<sqldb::driver::Conn>> connect(const sqldb::Context& ctx) override;

  // Logs `conn` in again through the group (DmConnection::reconnect), with
  // the connector's login policy, or with `loginMode` in its place when
  // given. The connection to re-establish is an argument: nothing of it is
  // kept in the connector, which other connections share.
  sqldb::Result<void> reconnect(DmConnection& conn, std::optional<std::int32_t> loginMode = {});
  // Connect through the group with another login mode (a read/write pair's
  // primary must be a primary).
  sqldb::Result<ConnPtr> connectWithLoginMode(std::int32_t loginMode, const sqldb::Context& ctx);

  const ConnectSettings& settings() const { return settings_; }
  // The session settings a new connection starts up with: settings().session
  // with the values the last startup response wrote back, and the process
  // message language.
  session::SessionSettings sessionSettings() const;
  // Writes back what a startup response set on the connector.
  void startupAnswered(const session::SessionFacts& facts);
  ha::EndpointGroup& group() const { return *group_; }
  // The connector's own dialer; empty for the process default.
  const TransportDialer& dialer() const { return dialer_; }

 private:
  // connectSingle at one endpoint (the group's per-endpoint login). Only
  // through connectGroup, which makes sure a shared_ptr owns the connector.
  sqldb::Result<ConnPtr> connectSingle(std::size_t index, const sqldb::Context& ctx);
  sqldb::Result<ConnPtr> connectGroup(const ha::LoginPolicy& policy, const sqldb::Context& ctx);

  ConnectSettings settings_;
  // What the last startup response wrote back; guarded by startupMu_.
  struct StartupValues {
    std::int32_t compress = 0;
    std::uint8_t compressID = 0;
    bool isBdtaRS = false;
  };
  mutable std::mutex startupMu_;
  std::optional<StartupValues> startupValues_;
  std::shared_ptr<ha::EndpointGroup> group_;
  TransportDialer dialer_;
};

}  // namespace dm
