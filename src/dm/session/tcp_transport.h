#pragma once
// TcpTransport: a Transport over a net::TcpConn, with an optional TLS layer
// (dm::security::NewTLSFromTCP) added after the startup exchange.
//
// close() closes the socket from any thread; a read blocked in TLS or on the
// plain socket then fails at once.

#include <memory>

#include "dm/session/transport.h"
#include "net/tcp_conn.h"
#include "net/tls_conn.h"

namespace dm::session {

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(std::unique_ptr<net::TcpConn> tcp) : tcp_(std::move(tcp)) {}

  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override;
  sqldb::Result<void> write_all(std::span<const std::uint8_t> data) override;
  sqldb::Result<void> close() override;
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  sqldb::Result<void> start_tls(const TlsOptions& options, bool keep) override;

  net::TcpConn& tcp() { return *tcp_; }

 private:
  std::unique_ptr<net::TcpConn> tcp_;  // declared first: outlives tls_
  std::unique_ptr<net::TlsConn> tls_;
};

}  // namespace dm::session
