/*
 * Reads and writes go to the TLS connection once start_tls has kept one, and to the plain TCP
 * connection until then. Closing and deadlines always act on the TCP connection, which the TLS
 * layer runs over.
 */
#include "dm/session/tcp_transport.h"

#include "dm/security/tls.h"

namespace dm::session {

sqldb::Result<std::size_t> TcpTransport::read_some(std::span<std::uint8_t> out) {
  return tls_ ? tls_->Read(out) : tcp_->Read(out);
}

sqldb::Result<void> TcpTransport::write_all(std::span<const std::uint8_t> data) {
  return tls_ ? tls_->WriteAll(data) : tcp_->WriteAll(data);
}

sqldb::Result<void> TcpTransport::close() { return tcp_->Close(); }

// TLS reads and writes go through the TCP connection, so its deadline bounds
// them too.
void TcpTransport::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  tcp_->SetDeadline(deadline);
}

// With keep false the handshake still runs over the socket, but the new TLS connection is
// destroyed on return, so later reads and writes stay on plain TCP.
sqldb::Result<void> TcpTransport::start_tls(const TlsOptions& options, bool keep) {
  dm::security::TlsVerify verify;
  verify.caFile = options.ca_file;
  SQLDB_ASSIGN_OR_RETURN(auto tls,
                         dm::security::NewTLSFromTCP(*tcp_, options.cert_path, options.key_path,
                                                     options.user, verify));
  if (keep) tls_ = std::move(tls);
  return sqldb::ok();
}

}  // namespace dm::session
