#pragma once
// The session transport of the protocol layer (session::Access) behind the
// connection's SessionTransport interface, and the dialer that makes it.

#include <memory>

#include "dm/session/access.h"
#include "dm/session/session_settings.h"
#include "dm/session_transport.h"

namespace dm {

class AccessTransport final : public SessionTransport {
 public:
  AccessTransport(std::unique_ptr<session::Access> access, session::SessionSettings settings);

  sqldb::Result<void> connect(const sqldb::Context& ctx, SessionValues& values) override;
  sqldb::Result<void> freeStmt(std::int32_t handle) override;
  sqldb::Result<void> rollback() override;
  void abort() override;
  sqldb::Result<void> close() override;
  session::Access* statementSession() override { return access_.get(); }

  const session::SessionSettings& settings() const { return settings_; }

 private:
  std::unique_ptr<session::Access> access_;
  session::SessionSettings settings_;
};

// Dials with session::Access::newAccess: the request's host and port over
// the connector's session settings, bounded by the socket time-out and the
// caller's context.
TransportDialer accessDialer();

// Makes accessDialer the default of every connector made afterwards.
void installAccessDialer();

}  // namespace dm
