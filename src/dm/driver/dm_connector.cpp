#include "dm/dm_connector.h"

#include "dm/ha/group_connect.h"
#include "dm/i18n/locale.h"

namespace dm {

DmConnector::DmConnector(ConnectSettings settings, std::shared_ptr<ha::EndpointGroup> group,
                         TransportDialer dialer)
    : settings_(std::move(settings)), group_(std::move(group)), dialer_(std::move(dialer)) {
  idGenerator = ObjectKind::connector;
  filterChain = createFilterChain(settings_.filterSwitches);
}

session::SessionSettings DmConnector::sessionSettings() const {
  session::SessionSettings s = settings_.session;
  s.Locale = i18n::Locale.load();
  std::lock_guard lock(startupMu_);
  if (startupValues_) {
    s.compress = startupValues_->compress;
    s.compressID = startupValues_->compressID;
    s.isBdtaRS = startupValues_->isBdtaRS;
  }
  return s;
}

void DmConnector::startupAnswered(const session::SessionFacts& facts) {
  std::lock_guard lock(startupMu_);
  startupValues_ = StartupValues{facts.compress, facts.compressID, facts.isBdtaRS};
}

sqldb::Result<ConnPtr> DmConnector::Connect(const sqldb::Context& ctx) {
  return filterChain->reset().DmConnectorConnect(*this, ctx);
}

sqldb::Result<std::unique_ptr<sqldb::driver::Conn>> DmConnector::connect(
    const sqldb::Context& ctx) {
  SQLDB_ASSIGN_OR_RETURN(auto conn, Connect(ctx));
  return std::unique_ptr<sqldb::driver::Conn>(std::move(conn));
}

sqldb::Result<ConnPtr> DmConnector::connectImpl(const sqldb::Context& ctx) {
  const auto order = group_->selector(settings_.policy.epSelector);
  ha::EndpointOps<ConnPtr> ops;
  ops.connect = [this](std::size_t index, const sqldb::Context& c) {
    return connectSingle(index, c);
  };
  ops.facts = [](const ConnPtr& conn) {
    return ha::ServerFacts{conn->SvrMode, conn->SvrStat, conn->dscControl};
  };
  ops.close = [](ConnPtr& conn) { (void)conn->Close(); };
  ops.sort = [this](std::size_t index) { return group_->sort(index); };
  return ha::connectGroup<ConnPtr>(order, settings_.policy, ctx, ops);
}

sqldb::Result<ConnPtr> DmConnector::connectSingle(std::size_t index, const sqldb::Context& ctx) {
  // The endpoint's address goes to the dial directly rather than through
  // shared connector fields, so connectors may connect on several threads.
  auto conn = std::make_unique<DmConnection>(*this);
  auto established = conn->establish(group_->host(index), group_->port(index), ctx);
  if (!established) {
    group_->refreshStatus(index, false, {}, settings_.policy.loginMode);
    return sqldb::fail(established.error());
  }
  group_->refreshStatus(index, true, {conn->SvrMode, conn->SvrStat, conn->dscControl},
                        settings_.policy.loginMode);
  return conn;
}

}  // namespace dm
