#pragma once
// TEST ONLY: an on-path relay between DM clients and one DM server, on
// 127.0.0.1, that sees whole frames (64-byte header, then bodyLength bytes).
//
// Each accepted client gets a connection to the server and one thread that
// carries its exchanges in order: a request goes up unchanged unless
// `on_request` says to hold it, in which case the relay stops carrying that
// session (it neither forwards nor answers, but keeps both sockets open: a
// server that stopped answering); a reply comes down through `on_reply`,
// which may rewrite it. The destructor closes every socket and joins.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FrameRelay {
 public:
  using Frame = std::vector<std::uint8_t>;
  struct Hooks {
    // The command of each request; false holds it and stalls the session.
    std::function<bool(std::int16_t command)> on_request;
    // Each reply frame as received, with its request's command.
    std::function<void(std::int16_t request_command, Frame& reply)> on_reply;
  };

  FrameRelay(int server_port, Hooks hooks) : server_port_(server_port), hooks_(std::move(hooks)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FrameRelay() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : sessions_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listen_);
  }
  FrameRelay(const FrameRelay&) = delete;
  FrameRelay& operator=(const FrameRelay&) = delete;

  // 0 when the relay could not listen.
  int port() const { return port_; }

  // The command field of a frame, and setting it (the check byte follows).
  static std::int16_t command_of(const Frame& f) {
    return static_cast<std::int16_t>(f[4] | (f[5] << 8));
  }
  static void set_command(Frame& f, std::int16_t command) {
    f[4] = static_cast<std::uint8_t>(command);
    f[5] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(command) >> 8);
    std::uint8_t x = 0;
    for (int i = 0; i < 19; ++i) x ^= f[i];
    f[19] = x;
  }

 private:
  static bool read_full(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static bool read_frame(int fd, Frame& f) {
    f.assign(64, 0);
    if (!read_full(fd, f.data(), 64)) return false;
    std::int32_t body = static_cast<std::int32_t>(f[6] | (f[7] << 8) | (f[8] << 16) |
                                                  (static_cast<std::uint32_t>(f[9]) << 24));
    if (body < 0 || body > (1 << 26)) return false;
    f.resize(64 + static_cast<std::size_t>(body));
    return read_full(fd, f.data() + 64, static_cast<std::size_t>(body));
  }
  static bool write_frame(int fd, const Frame& f) {
    std::size_t done = 0;
    while (done < f.size()) {
      ssize_t n = ::send(fd, f.data() + done, f.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool keep(int fd) {
    std::lock_guard lock(mu_);
    fds_.push_back(fd);
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    return !stopping_;
  }

  void accept_loop() {
    for (;;) {
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      bool kept = keep(client) && keep(server);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(server_port_));
      if (!kept || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::shutdown(client, SHUT_RDWR);
        continue;
      }
      sessions_.emplace_back([this, client, server] { carry(client, server); });
    }
  }

  void carry(int client, int server) {
    Frame f;
    while (read_frame(client, f)) {
      const std::int16_t command = command_of(f);
      if (hooks_.on_request && !hooks_.on_request(command)) return;  // stall; sockets stay open
      if (!write_frame(server, f) || !read_frame(server, f)) break;
      if (hooks_.on_reply) hooks_.on_reply(command, f);
      if (!write_frame(client, f)) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }

  int server_port_;
  Hooks hooks_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> sessions_;  // acceptor thread only, until joined
  std::mutex mu_;
  std::vector<int> fds_;   // guarded by mu_
  bool stopping_ = false;  // guarded by mu_
};

}  // namespace testsupport
