#pragma once
// ServerTransport: the server's end of one accepted TCP connection, as a
// dm::session::Transport so that the shared FrameCodec reads requests and
// writes responses on it. A TLS layer can be added after the startup
// exchange (server handshake), kept for all later traffic or dropped after
// the handshake.
//
// close() may come from another thread (server shutdown, faults): it shuts
// the socket down so that a blocked read returns at once.

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>

#include "dm/session/transport.h"

namespace dmserver {

// A server TLS context from PEM files; no session tickets, so that a
// handshake-only session leaves no TLS record behind on the plain stream.
sqldb::Result<std::shared_ptr<SSL_CTX>> make_server_tls(const std::string& cert_file,
                                                        const std::string& key_file);

class ServerTransport final : public dm::session::Transport {
 public:
  explicit ServerTransport(int fd);  // takes ownership
  ~ServerTransport() override;

  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override;
  sqldb::Result<void> write_all(std::span<const std::uint8_t> data) override;
  sqldb::Result<void> close() override;

  // Server handshake. keep: every later byte through TLS; otherwise the TLS
  // state is dropped and traffic goes on in the clear.
  sqldb::Result<void> accept_tls(SSL_CTX* ctx, bool keep);

 private:
  int fd_;
  std::atomic<bool> closed_{false};
  SSL* ssl_ = nullptr;
};

}  // namespace dmserver
