/*
 * Wraps one accepted socket as a Transport that carries bytes either directly on the descriptor or
 * through an OpenSSL session. make_server_tls loads a certificate chain and PEM key, checks that
 * they match, and turns off session tickets. accept_tls runs the server handshake on the socket;
 * it then either keeps the SSL object, so read_some and write_all go through TLS, or frees it so
 * traffic continues on the raw descriptor. close() only shuts the socket down and marks the
 * transport closed. The destructor frees the SSL object and closes the descriptor, so another
 * thread can wake a blocked reader without destroying the object under it.
 */
#include "server_transport.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dmserver {
namespace {

// Reports only the oldest queued OpenSSL error and clears the rest, so a later failure does not
// show a stale entry.
std::string openssl_text(const char* what) {
  unsigned long e = ERR_get_error();
  char buf[256] = {};
  if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return std::string(what) + ": " + (e != 0 ? buf : "unknown TLS failure");
}

}  // namespace

sqldb::Result<std::shared_ptr<SSL_CTX>> make_server_tls(const std::string& cert_file,
                                                        const std::string& key_file) {
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) return sqldb::fail(sqldb::Error(openssl_text("tls context")));
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1)
    return sqldb::fail(sqldb::Error(openssl_text(("tls certificate " + cert_file).c_str())));
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return sqldb::fail(sqldb::Error(openssl_text(("tls key " + key_file).c_str())));
  if (SSL_CTX_check_private_key(ctx.get()) != 1)
    return sqldb::fail(sqldb::Error(openssl_text("tls key does not match the certificate")));
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  return ctx;
}

ServerTransport::ServerTransport(int fd) : fd_(fd) {}

ServerTransport::~ServerTransport() {
  // The SSL object is freed before the descriptor is closed. SSL_set_fd does not give the socket
  // to OpenSSL, so the descriptor is closed only here.
  if (ssl_ != nullptr) SSL_free(ssl_);
  ::close(fd_);
}

// A return of 0 means the peer ended the stream: a TLS close_notify, or recv returning 0 on a
// plain socket. Interrupted plain reads are retried. Any other TLS failure, including a peer
// closing without close_notify, is an error.
sqldb::Result<std::size_t> ServerTransport::read_some(std::span<std::uint8_t> out) {
  if (closed_) return sqldb::fail(sqldb::Error("use of closed connection"));
  if (ssl_ != nullptr) {
    int n = SSL_read(ssl_, out.data(), static_cast<int>(out.size()));
    if (n > 0) return static_cast<std::size_t>(n);
    int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    return sqldb::fail(sqldb::Error(openssl_text("tls read")));
  }
  for (;;) {
    ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return sqldb::fail(sqldb::Error(std::string("read: ") + std::strerror(errno)));
  }
}

// Loops until every byte is written, resuming after partial writes at offset done. MSG_NOSIGNAL
// makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
sqldb::Result<void> ServerTransport::write_all(std::span<const std::uint8_t> data) {
  if (closed_) return sqldb::fail(sqldb::Error("use of closed connection"));
  std::size_t done = 0;
  while (done < data.size()) {
    if (ssl_ != nullptr) {
      int n = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
      if (n <= 0) return sqldb::fail(sqldb::Error(openssl_text("tls write")));
      done += static_cast<std::size_t>(n);
      continue;
    }
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sqldb::fail(sqldb::Error(std::string("write: ") + std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return sqldb::ok();
}

sqldb::Result<void> ServerTransport::close() {
  // Only the first call acts. Later reads and writes fail at the closed_ check, and shutdown makes
  // a recv or SSL_read blocked in another thread return at once.
  if (closed_.exchange(true)) return sqldb::ok();
  ::shutdown(fd_, SHUT_RDWR);
  return sqldb::ok();
}

// On a failed handshake the new SSL object is freed and ssl_ keeps its earlier value. With keep
// false, the object is freed after a successful handshake, and the descriptor stays open for plain
// traffic.
sqldb::Result<void> ServerTransport::accept_tls(SSL_CTX* ctx, bool keep) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return sqldb::fail(sqldb::Error(openssl_text("tls session")));
  SSL_set_fd(ssl, fd_);
  if (SSL_accept(ssl) != 1) {
    std::string text = openssl_text("tls handshake");
    SSL_free(ssl);
    return sqldb::fail(sqldb::Error(text));
  }
  if (keep) {
    ssl_ = ssl;
  } else {
    SSL_free(ssl);
  }
  return sqldb::ok();
}

}  // namespace dmserver
