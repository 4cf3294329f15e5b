/*
 * Connects to a group of server endpoints using one set of connect settings. Connect resets the
 * connector's filter chain and passes the call to it. connectGroup and reconnect both run the
 * generic ha::connectGroup loop over the order the group's selector returns, and they supply the
 * per-endpoint operations as lambdas. connectSingle dials a new connection, while reconnect logs
 * an existing connection in again. Each attempt records success or failure, together with the
 * server's mode and status, in the group. startupAnswered stores start-up values under startupMu_,
 * and every later sessionSettings call reads them.
 */
#include "dm/dm_connector.h"

#include "dm/ha/group_connect.h"
#include "dm/i18n/locale.h"
#include "dm/reconnect_filter.h"

namespace dm {

DmConnector::DmConnector(ConnectSettings settings, std::shared_ptr<ha::EndpointGroup> group,
                         TransportDialer dialer)
    : settings_(std::move(settings)), group_(std::move(group)), dialer_(std::move(dialer)) {
  idGenerator = ObjectKind::connector;
  installHaFilters();
  // The chain is built from this connector's own filter switches, not the driver's.
  filterChain = createFilterChain(settings_.filterSwitches);
}

// Copies the configured session settings and loads the current locale on every call. The three
// compression and bulk-layout values are replaced only after a start-up answer has been stored;
// before that, the configured values stand.
session::SessionSettings DmConnector::sessionSettings() const {
  session::SessionSettings s = settings_.session;
  s.Locale = i18n::Locale.load();
  // Guards startupValues_ against a concurrent startupAnswered.
  std::lock_guard lock(startupMu_);
  if (startupValues_) {
    s.compress = startupValues_->compress;
    s.compressID = startupValues_->compressID;
    s.isBdtaRS = startupValues_->isBdtaRS;
  }
  return s;
}

// Each answer replaces the previous one, so the latest start-up answer applies to every
// sessionSettings call made after it.
void DmConnector::startupAnswered(const session::SessionFacts& facts) {
  std::lock_guard lock(startupMu_);
  startupValues_ = StartupValues{facts.compress, facts.compressID, facts.isBdtaRS};
}

sqldb::Result<ConnPtr> DmConnector::Connect(const sqldb::Context& ctx) {
  return filterChain->reset().DmConnectorConnect(*this, ctx);
}

sqldb::Result<std::unique_ptr<sqldb::driver::Conn>> DmConnector::connect(
    const sqldb::Context& ctx) {
  // The generic-interface form of Connect: the same connection, upcast to the base type. An error
  // from Connect is returned unchanged.
  SQLDB_ASSIGN_OR_RETURN(auto conn, Connect(ctx));
  return std::unique_ptr<sqldb::driver::Conn>(std::move(conn));
}

sqldb::Result<ConnPtr> DmConnector::connectImpl(const sqldb::Context& ctx) {
  return connectGroup(settings_.policy, ctx);
}

sqldb::Result<ConnPtr> DmConnector::connectWithLoginMode(std::int32_t loginMode,
                                                         const sqldb::Context& ctx) {
  // Works on a copy, so the overridden login mode applies to this call only and the connector's
  // settings stay as they are.
  ha::LoginPolicy policy = settings_.policy;
  policy.loginMode = loginMode;
  return connectGroup(policy, ctx);
}

sqldb::Result<ConnPtr> DmConnector::connectGroup(const ha::LoginPolicy& policy,
                                                 const sqldb::Context& ctx) {
  // Connections share the connector's ownership; without an owner there is
  // nothing to share, and nothing is dialled.
  if (weak_from_this().expired()) {
    return sqldb::fail(
        sqldb::Error("dm: the connector is not owned by a shared_ptr; make it with make_shared"));
  }
  // The group's selector turns the policy's endpoint selector into the order in which endpoints
  // are tried; the lambdas below receive indices into the group.
  const auto order = group_->selector(policy.epSelector);
  ha::EndpointOps<ConnPtr> ops;
  ops.connect = [this](std::size_t index, const sqldb::Context& c) {
    return connectSingle(index, c);
  };
  ops.facts = [](const ConnPtr& conn) {
    return ha::ServerFacts{conn->SvrMode, conn->SvrStat, conn->dscControl};
  };
  // Any error from closing a connection here is dropped.
  ops.close = [](ConnPtr& conn) { (void)conn->Close(); };
  ops.sort = [this](std::size_t index) { return group_->sort(index); };
  return ha::connectGroup<ConnPtr>(order, policy, ctx, ops);
}

// Logs the given connection in again at an endpoint of the group instead of creating a new one.
// The connection itself is the loop's result, so only the error state is returned. The loop runs
// with a background context, so no caller deadline bounds it.
sqldb::Result<void> DmConnector::reconnect(DmConnection& conn,
                                           std::optional<std::int32_t> loginMode) {
  ha::LoginPolicy policy = settings_.policy;
  if (loginMode) policy.loginMode = *loginMode;
  const auto order = group_->selector(policy.epSelector);
  ha::EndpointOps<DmConnection*> ops;
  // policy is captured by reference; it lives until connectGroup returns. Endpoint status is
  // recorded with the possibly overridden login mode.
  ops.connect = [this, &conn, &policy](std::size_t index,
                                       const sqldb::Context& c) -> sqldb::Result<DmConnection*> {
    auto logged = conn.relogin(group_->host(index), group_->port(index), c);
    if (!logged) {
      group_->refreshStatus(index, false, {}, policy.loginMode);
      return sqldb::fail(logged.error());
    }
    group_->refreshStatus(index, true, {conn.SvrMode, conn.SvrStat, conn.dscControl},
                          policy.loginMode);
    return &conn;
  };
  ops.facts = [](DmConnection* const& c) {
    return ha::ServerFacts{c->SvrMode, c->SvrStat, c->dscControl};
  };
  // Only closeImpl is called: the connection object stays alive and remains owned by the caller.
  ops.close = [](DmConnection*& c) { (void)c->closeImpl(); };
  ops.sort = [this](std::size_t index) { return group_->sort(index); };
  SQLDB_RETURN_IF_ERROR(
      ha::connectGroup<DmConnection*>(order, policy, sqldb::Context::background(), ops));
  return sqldb::ok();
}

sqldb::Result<ConnPtr> DmConnector::connectSingle(std::size_t index, const sqldb::Context& ctx) {
  // The endpoint's address goes to the dial directly rather than through
  // shared connector fields, so connectors may connect on several threads.
  auto conn = std::make_unique<DmConnection>(shared_from_this());
  auto established = conn->establish(group_->host(index), group_->port(index), ctx);
  if (!established) {
    // A failed dial marks the endpoint as down with empty server facts. The configured login mode
    // is recorded even when connectWithLoginMode overrode it.
    group_->refreshStatus(index, false, {}, settings_.policy.loginMode);
    return sqldb::fail(established.error());
  }
  group_->refreshStatus(index, true, {conn->SvrMode, conn->SvrStat, conn->dscControl},
                        settings_.policy.loginMode);
  return conn;
}

}  // namespace dm
