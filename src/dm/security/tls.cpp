/*
 * Picks the client certificate and key files for a TLS session and hands them, with the server
 * checks, to the handshake. resolveTlsFiles keeps the caller's paths when either one is given, and
 * otherwise derives both from DM_HOME and the user name. NewTLSFromTCP copies the result and the
 * TlsVerify fields into a TlsClientConfig for net::TlsConn::Handshake.
 */
#include "dm/security/tls.h"

#include "dm/security/dm_home_option.h"

namespace dm::security {
namespace {

// True only for a non-empty name other than "." or "..", with no '/' and no NUL, so it stays one
// directory level below client_ssl.
bool plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

sqldb::Result<TlsFiles> resolveTlsFiles(std::string_view certPath, std::string_view keyPath,
                                        std::string_view user) {
  // Giving either path skips the DM_HOME fallback, and the other path is passed on as it is, even
  // when empty.
  if (!certPath.empty() || !keyPath.empty()) {
    return TlsFiles{std::string(certPath), std::string(keyPath)};
  }
  const std::string home = DmHome();
  if (home.empty()) {
    return sqldb::fail(sqldb::Error("sslCertPath and sslKeyPath can not be empty!"));
  }
  if (!plain_component(user)) {
    return sqldb::fail(
        sqldb::Error("dm/security: user name is not usable as a client certificate directory"));
  }
  // For example, home "/opt/dm" and user "u1" give "/opt/dm/bin/client_ssl/u1/client-cert.pem" and
  // ".../u1/client-key.pem".
  const std::string dir = home + "/" + "bin" + "/" + "client_ssl" + "/" + std::string(user) + "/";
  return TlsFiles{dir + "client-cert.pem", dir + "client-key.pem"};
}

sqldb::Result<std::unique_ptr<net::TlsConn>> NewTLSFromTCP(net::TcpConn& conn,
                                                           std::string_view certPath,
                                                           std::string_view keyPath,
                                                           std::string_view user,
                                                           const TlsVerify& verify) {
  SQLDB_ASSIGN_OR_RETURN(TlsFiles files, resolveTlsFiles(certPath, keyPath, user));
  net::TlsClientConfig config;
  config.cert_file = std::move(files.certPath);
  config.key_file = std::move(files.keyPath);
  config.server_name = verify.serverName;
  config.ca_file = verify.caFile;
  return net::TlsConn::Handshake(conn, config);
}

}  // namespace dm::security
