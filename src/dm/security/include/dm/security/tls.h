#pragma once
// NewTLSFromTCP: the TLS client a DM session runs over when the server asks
// for TLS.
//
// The client presents the certificate and key from two PEM files and always
// verifies the server: its certificate must chain to a trusted root and
// carry the expected host name or IP address.
//
// When both paths are empty they default to
//   DM_HOME/bin/client_ssl/<user>/client-cert.pem and .../client-key.pem
// with DM_HOME from the -DM_HOME option (dm_home_option.h); with DM_HOME
// empty too the call fails with "sslCertPath and sslKeyPath can not be
// empty!". A user name that is not a single plain path component ("", ".",
// "..", or containing '/' or NUL) is refused there, so it cannot point the
// lookup outside that directory. File, key and handshake failures carry
// OpenSSL's text; the transport wraps them in ECGO_INIT_SSL_FAILED.

#include <memory>
#include <string>
#include <string_view>

#include "net/tcp_conn.h"
#include "net/tls_conn.h"
#include "sqldb/result.h"

namespace dm::security {

// How the server is checked. Both fields may stay empty.
struct TlsVerify {
  // PEM file of trusted roots; empty: the system's roots (SSL_CERT_FILE and
  // SSL_CERT_DIR are honoured).
  std::string caFile;
  // Name the server certificate must carry; empty: the host `conn` was
  // dialled with.
  std::string serverName;
};

// The certificate and key paths the handshake uses, after the DM_HOME
// fallback; exposed for the transport's diagnostics and for tests.
struct TlsFiles {
  std::string certPath;
  std::string keyPath;
};
sqldb::Result<TlsFiles> resolveTlsFiles(std::string_view certPath, std::string_view keyPath,
                                        std::string_view user);

// Runs the handshake over `conn`, which must outlive the result.
sqldb::Result<std::unique_ptr<net::TlsConn>> NewTLSFromTCP(net::TcpConn& conn,
                                                           std::string_view certPath,
                                                           std::string_view keyPath,
                                                           std::string_view user,
                                                           const TlsVerify& verify = {});

}  // namespace dm::security
