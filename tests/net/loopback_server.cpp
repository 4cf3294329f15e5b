#include "net/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace testsupport {

Listener::Listener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back into port_ below.
  addr.sin_port = 0;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, backlog) != 0) {
    throw std::runtime_error("listener: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() { close(); }

void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Listener::acceptOne() {
  pollfd p{fd_, POLLIN, 0};
  // Both a time-out (0) and a poll error (-1) return -1 without calling accept4.
  if (::poll(&p, 1, 5000) != 1) return -1;
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    // Five-second send and receive time-outs keep a silent peer from blocking the test for ever.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  return fd;
}

TlsEchoServer::TlsEchoServer(Config config) : config_(std::move(config)) {
  // A client that hangs up while the server still writes must not kill the
  // test process.
  std::signal(SIGPIPE, SIG_IGN);
  // The thread starts last: it uses config_ and listener_, which are declared before thread_ and
  // so are already constructed.
  thread_ = std::thread([this] { serve(); });
}

TlsEchoServer::~TlsEchoServer() {
  stop_ = true;
  thread_.join();
}

std::string TlsEchoServer::lastClientName() {
  std::lock_guard lock(mu_);
  return last_client_;
}

void TlsEchoServer::serve() {
  while (!stop_) {
    pollfd p{listener_.fd(), POLLIN, 0};
    // The 50 ms poll makes the loop see stop_ at least that often while no client is waiting.
    if (::poll(&p, 1, 50) != 1) continue;
    int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    handle(fd);
    ::close(fd);
    // Empties OpenSSL's per-thread error queue after a failed handshake or read, so stale errors
    // are not carried into the next connection.
    ERR_clear_error();
  }
}

void TlsEchoServer::handle(int fd) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx, config_.cert_file.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, config_.key_file.c_str(), SSL_FILETYPE_PEM);
  if (!config_.client_ca_file.empty()) {
    SSL_CTX_load_verify_locations(ctx, config_.client_ca_file.c_str(), nullptr);
    // With a client CA set, the handshake fails when the client sends no certificate or one that
    // does not chain to that CA.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string name;
    // With no client certificate, name stays empty and last_client_ becomes "".
    if (X509* peer = SSL_get1_peer_certificate(ssl)) {
      char cn[256] = {};
      X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
      name = cn;
      X509_free(peer);
    }
    {
      std::lock_guard lock(mu_);
      last_client_ = name;
    }
    // Counted only after SSL_accept succeeds, so a handshake the client rejects leaves the count
    // unchanged.
    ++handshakes_;
    char buf[4096];
    for (;;) {
      int n = SSL_read(ssl, buf, sizeof buf);
      // The echo stops on end of stream, an error or a short write.
      if (n <= 0 || SSL_write(ssl, buf, n) != n) break;
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace testsupport
