#include "dm/access_transport.h"

#include "dm/connect_settings.h"
#include "dm/session/lob_messages.h"

namespace dm {

AccessTransport::AccessTransport(std::unique_ptr<session::Access> access,
                                 session::SessionSettings settings)
    : access_(std::move(access)), settings_(std::move(settings)) {}

sqldb::Result<void> AccessTransport::connect(const sqldb::Context& ctx, SessionValues& values) {
  // The startup and login fill the connection's facts in place; a new
  // session reports every one of them afresh.
  session::SessionFacts& facts = values;
  facts = session::SessionFacts{};
  // The connection's own watcher closes the transport when `ctx` ends, so
  // the session needs no second one.
  (void)ctx;
  return access_->establish(settings_, facts);
}

sqldb::Result<void> AccessTransport::freeStmt(std::int32_t) {
  return sqldb::fail(sqldb::Error("dm: statement handles are not supported yet"));
}

sqldb::Result<void> AccessTransport::rollback() {
  session::RollbackMessage request;
  return access_->roundTrip(request);
}

void AccessTransport::abort() { (void)access_->Close(); }

sqldb::Result<void> AccessTransport::close() { return access_->Close(); }

TransportDialer accessDialer() {
  return [](const DialRequest& req) -> sqldb::Result<std::unique_ptr<SessionTransport>> {
    session::SessionSettings settings =
        req.settings ? req.settings->session : session::SessionSettings{};
    settings.host = req.host;
    settings.port = req.port;
    const sqldb::Context ctx = req.ctx ? *req.ctx : sqldb::Context::background();
    SQLDB_ASSIGN_OR_RETURN(auto access, session::Access::newAccess(settings, ctx));
    return std::unique_ptr<SessionTransport>(
        std::make_unique<AccessTransport>(std::move(access), std::move(settings)));
  };
}

void installAccessDialer() { setDefaultDialer(accessDialer()); }

}  // namespace dm
