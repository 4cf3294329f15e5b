/*
 * Adapts a session::Access to the SessionTransport interface. connect opens the session with the
 * stored settings and copies the facts the server reported into the caller's SessionValues.
 * Statement freeing and rollback fail as unsupported. accessDialer builds a dialer that creates an
 * Access per request, and installAccessDialer makes it the process default.
 */
#include "dm/access_transport.h"

#include "dm/connect_settings.h"

namespace dm {

AccessTransport::AccessTransport(std::unique_ptr<session::Access> access,
                                 session::SessionSettings settings)
    : access_(std::move(access)), settings_(std::move(settings)) {}

sqldb::Result<void> AccessTransport::connect(const sqldb::Context& ctx, SessionValues& values) {
  // facts_ is a member, so the facts from the last connect stay with the transport after values
  // has been filled.
  SQLDB_RETURN_IF_ERROR(access_->connect(ctx, settings_, facts_));
  applySessionFacts(facts_, values);
  return sqldb::ok();
}

sqldb::Result<void> AccessTransport::freeStmt(std::int32_t) {
  return sqldb::fail(sqldb::Error("dm: statement handles are not supported yet"));
}

sqldb::Result<void> AccessTransport::rollback() {
  return sqldb::fail(sqldb::Error("dm: rollback requests are not supported yet"));
}

// abort drops Close's result, while close passes it back to the caller.
void AccessTransport::abort() { (void)access_->Close(); }

sqldb::Result<void> AccessTransport::close() { return access_->Close(); }

// A field-by-field copy; a fact added to SessionFacts reaches SessionValues only when a line is
// added here.
void applySessionFacts(const session::SessionFacts& f, SessionValues& v) {
  v.sslEncrypt = f.sslEncrypt;
  v.GlobalServerSeries = f.GlobalServerSeries;
  v.serverEncoding = f.serverEncoding;
  v.MsgVersion = f.MsgVersion;
  v.ServerVersion = f.ServerVersion;
  v.Malini2 = f.Malini2;
  v.Execute2 = f.Execute2;
  v.LobEmptyCompOrcl = f.LobEmptyCompOrcl;
  v.MaxRowSize = f.MaxRowSize;
  v.DDLAutoCommit = f.DDLAutoCommit;
  v.IsoLevel = f.IsoLevel;
  v.BackslashEscape = f.BackslashEscape;
  v.SvrMode = f.SvrMode;
  v.SvrStat = f.SvrStat;
  v.ConstParaOpt = f.ConstParaOpt;
  v.DbTimezone = f.DbTimezone;
  v.NewLobFlag = f.NewLobFlag;
  v.LifeTimeRemainder = f.LifeTimeRemainder;
  v.dscControl = f.dscControl;
  v.InstanceName = f.InstanceName;
  v.Schema = f.Schema;
  v.LastLoginIP = f.LastLoginIP;
  v.LastLoginTime = f.LastLoginTime;
  v.FailedAttempts = f.FailedAttempts;
  v.LoginWarningID = f.LoginWarningID;
  v.GraceTimeRemainder = f.GraceTimeRemainder;
  v.Guid = f.Guid;
  v.DbName = f.DbName;
  v.StandbyHost = f.StandbyHost;
  v.StandbyPort = f.StandbyPort;
  v.StandbyCount = f.StandbyCount;
  v.SessionID = f.SessionID;
  v.FormatDate = f.FormatDate;
  v.FormatTime = f.FormatTime;
  v.FormatTimestamp = f.FormatTimestamp;
  v.FormatTimestampTZ = f.FormatTimestampTZ;
  v.FormatTimeTZ = f.FormatTimeTZ;
}

TransportDialer accessDialer() {
  return [](const DialRequest& req) -> sqldb::Result<std::unique_ptr<SessionTransport>> {
    // The request's session settings are the base when present, but host and port always come from
    // the request itself.
    session::SessionSettings settings =
        req.settings ? req.settings->session : session::SessionSettings{};
    settings.host = req.host;
    settings.port = req.port;
    // A request without a context dials under the background context.
    const sqldb::Context ctx = req.ctx ? *req.ctx : sqldb::Context::background();
    SQLDB_ASSIGN_OR_RETURN(auto access, session::Access::newAccess(settings, ctx));
    return std::unique_ptr<SessionTransport>(
        std::make_unique<AccessTransport>(std::move(access), std::move(settings)));
  };
}

void installAccessDialer() { setDefaultDialer(accessDialer()); }

}  // namespace dm
