/*
 * Runs dmsim's TCP listener and one thread per accepted connection. listen() builds the TLS
 * context when TLS is configured, resolves the configured host and port, and binds the first
 * candidate address that accepts both bind and listen. serve() then loops on accept and starts a
 * WireSession thread for each connection, keeping its transport and thread in a Slot in slots_
 * under mu_. Finished slots are joined and dropped when the next connection arrives. stop() sets
 * stopping_, closes the listener so the blocked accept fails, then closes and joins every
 * remaining session; listen() must succeed before serve() is called.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dmserver/wire_session.h"

namespace dmserver {

namespace {

// "HOST:PORT", with an IPv6 host in brackets.
std::string address_text(const sockaddr* addr, socklen_t len) {
  // getnameinfo fills both buffers with numeric text. An IPv6 host is bracketed, so "::1" with
  // port 5236 becomes "[::1]:5236", which the --listen parser splits back at its last colon.
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  if (::getnameinfo(addr, len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "unknown address";
  std::string h = host;
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + serv;
}

}  // namespace

Server::Server(ServerConfig config, Engine& engine, std::ostream& activity_out)
    : config_(std::move(config)), engine_(engine), activity_(config_.verbose, activity_out) {}

Server::~Server() { stop(); }

sqldb::Result<std::string> Server::listen() {
  // The TLS context is built before any socket is opened, so a bad certificate or key makes
  // listen() fail without binding.
  if (config_.tls != 0) {
    SQLDB_ASSIGN_OR_RETURN(tls_, make_server_tls(config_.tls_cert, config_.tls_key));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With an empty host, getaddrinfo gets null and AI_PASSIVE yields wildcard addresses. The
  // service is always the decimal port text.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(config_.port);
  int rc = ::getaddrinfo(config_.host.empty() ? nullptr : config_.host.c_str(), port.c_str(),
                         &hints, &found);
  if (rc != 0)
    return sqldb::fail(
        sqldb::Error("dmsim: cannot resolve " + config_.host + ": " + gai_strerror(rc)));
  // Holds the errno text of the last bind or listen that failed. It stays "no address" when every
  // socket() call failed.
  std::string failure = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR lets a restarted server bind a port whose earlier connections are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
      listen_fd_ = fd;
      break;
    }
    failure = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (listen_fd_ < 0)
    return sqldb::fail(
        sqldb::Error("dmsim: cannot listen on " + config_.host + ":" + port + ": " + failure));
  // With port 0 the kernel picks the port, so the bound address is read back rather than taken
  // from the config.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  return address_text(reinterpret_cast<sockaddr*>(&bound), len);
}

// With all set, every transport is closed first so that session threads blocked in a read return
// and the join below can finish. Otherwise only slots whose thread has set done are joined and
// erased. mu_ is held throughout, so serve() cannot push a slot meanwhile.
void Server::reap(bool all) {
  std::lock_guard lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (all) (*it)->transport->close();
    if (all || (*it)->done) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::serve() {
  while (!stopping_) {
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Only interrupted or aborted accepts are retried. Any other failure, including the one
      // caused when stop() closes listen_fd_, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // the listener was closed
    }
    // TCP_NODELAY turns off Nagle's delay, so small response frames go out at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Finished sessions are only reclaimed here, one pass per new connection.
    reap(false);
    auto slot = std::make_unique<Slot>();
    slot->transport = std::make_shared<ServerTransport>(fd);
    // The thread keeps a raw Slot pointer. This holds because the unique_ptr keeps the Slot's
    // address fixed across vector growth, and a Slot is only erased after its thread is joined.
    Slot* s = slot.get();
    std::uint64_t id = next_session_++;
    activity_.connected(id, address_text(reinterpret_cast<sockaddr*>(&peer), peer_len));
    s->thread = std::thread([this, s, id] {
      {
        // The inner scope destroys the session before the transport is closed and the disconnect
        // is logged.
        WireSession session(config_, engine_, activity_, tls_.get(), *s->transport, id);
        session.run();
      }
      s->transport->close();
      activity_.disconnected(id);
      // done is the thread's last write, so reap(false) only joins a thread that has nothing left
      // to do.
      s->done = true;
    });
    std::lock_guard lock(mu_);
    slots_.push_back(std::move(slot));
  }
}

void Server::stop() {
  // exchange makes stop() run once. The destructor's call after an explicit stop() returns at
  // once.
  if (stopping_.exchange(true)) return;
  // shutdown wakes the accept4 blocked in serve() before the descriptor is closed.
  if (listen_fd_ >= 0) {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
  }
  reap(true);
}

}  // namespace dmserver
