#pragma once
// TlsConn: a TLS client session over a TcpConn.
//
// The handshake always verifies the server: its certificate must chain to a
// trusted root and name the expected host (DNS name or IP address in the
// subject alternative names). There is no switch to turn that off.
//
// The TlsConn borrows the TcpConn: `tcp` must outlive it. Closing the
// TcpConn (from any thread) makes a blocked TLS read or write fail; its
// deadline applies to TLS reads and writes too. Destroying a TlsConn frees
// the TLS state without touching the socket, so the plain connection can go
// on after a handshake-only session.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "net/tcp_conn.h"
#include "sqldb/result.h"

namespace net {

struct TlsClientConfig {
  // PEM client certificate (chain) and private key, presented when the
  // server asks. Both empty: no client certificate.
  std::string cert_file;
  std::string key_file;
  // Name the server certificate must carry; empty means the host the
  // TcpConn was dialled with.
  std::string server_name;
  // PEM file of trusted roots; empty means the system's default roots
  // (OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR).
  std::string ca_file;
};

class TlsConn {
 public:
  // Runs the client handshake over `tcp`. Failures carry OpenSSL's text,
  // e.g. "tls: handshake: certificate verify failed: hostname mismatch".
  static sqldb::Result<std::unique_ptr<TlsConn>> Handshake(TcpConn& tcp,
                                                           const TlsClientConfig& config);
  ~TlsConn();
  TlsConn(const TlsConn&) = delete;
  TlsConn& operator=(const TlsConn&) = delete;

  // Same contracts as the TcpConn calls of the same names.
  sqldb::Result<std::size_t> Read(std::span<std::uint8_t> buffer);
  sqldb::Result<void> ReadFull(std::span<std::uint8_t> buffer);
  sqldb::Result<void> WriteAll(std::span<const std::uint8_t> data);

  TcpConn& tcp() { return tcp_; }
  // Negotiated protocol, e.g. "TLSv1.3".
  std::string version() const;

  struct Impl;

 private:
  TlsConn(TcpConn& tcp, std::unique_ptr<Impl> impl);
  TcpConn& tcp_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
