/*
 * Implements a TCP client whose blocking calls run on a non-blocking socket plus poll(), so that a
 * deadline or a Close from another thread can end them. Dial resolves the host, tries each address
 * through connect_one and wraps the first connected descriptor. Read, WriteAll and socket_options
 * each hold an OpGuard while they use the descriptor. Close marks the connection closed and shuts
 * it down, and the descriptor is released by Close or by the last guard to finish, always under
 * mu_.
 */
#include "net/tcp_conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace net {
namespace {

constexpr const char* kClosedText = "use of closed network connection";
constexpr const char* kTimeoutText = "i/o timeout";

std::string errno_text(int err) { return std::strerror(err); }

std::string format_address(const sockaddr* sa) {
  char ip[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
    return fmt::format("{}:{}", ip, ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
    return fmt::format("[{}]:{}", ip, ntohs(in6->sin6_port));
  }
  return "?";
}

// The address of one end of `fd` (family AF_UNSPEC when it cannot be had,
// which formats as "?").
sockaddr_storage end_of(int fd, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int rc = local ? getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) ss.ss_family = AF_UNSPEC;
  return ss;
}

// Milliseconds until `deadline` for poll(): -1 without deadline, 0 when past.
int poll_timeout(std::optional<TcpConn::Clock::time_point> deadline) {
  if (!deadline) return -1;
  // Rounding up keeps poll from waking just short of the deadline. With 1.2 ms left it waits 2 ms,
  // so the caller's now >= deadline check then holds instead of spinning on zero-length polls. The
  // clamp to 2^30 ms keeps the value within an int.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TcpConn::Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// One period value sets both the idle time and the probe interval, so the default 2 s gives 2 and
// 2. A zero period skips the keep-alive setup entirely.
sqldb::Result<void> set_options(int fd, const DialOptions& options) {
  int one = 1;
  if (options.keep_alive_period.count() > 0) {
    int secs = static_cast<int>(options.keep_alive_period.count());
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs) != 0) {
      return sqldb::fail(sqldb::Error("setsockopt keep-alive: " + errno_text(errno)));
    }
  }
  if (options.no_delay && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    return sqldb::fail(sqldb::Error("setsockopt no-delay: " + errno_text(errno)));
  }
  return sqldb::ok();
}

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// Connects one non-blocking socket, polling in short slices when a context
// may cancel the attempt. Returns the fd or an error text.
struct Attempt {
  int fd = -1;
  std::optional<sqldb::Error> error;
};

// Every failure path closes the socket before returning, so the caller owns an fd only when fd >=
// 0.
Attempt connect_one(const addrinfo& ai, std::optional<TcpConn::Clock::time_point> deadline,
                    const std::optional<sqldb::Context>& context) {
  const std::string where = "dial tcp " + format_address(ai.ai_addr);
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return {-1, sqldb::Error(where + ": socket: " + errno_text(errno))};
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return {fd, std::nullopt};
  if (errno != EINPROGRESS) {
    int err = errno;
    ::close(fd);
    return {-1, sqldb::Error(where + ": connect: " + errno_text(err))};
  }
  for (;;) {
    if (context) {
      if (auto err = context->err()) {
        ::close(fd);
        return {-1, sqldb::Error::wrap(*err, where + ": ")};
      }
    }
    int timeout = poll_timeout(deadline);
    // With a context the wait is cut into 50 ms slices, so a cancellation is seen within about 50
    // ms.
    if (context && (timeout < 0 || timeout > 50)) timeout = 50;
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return {-1, sqldb::Error(where + ": poll: " + errno_text(err))};
    }
    // An expired slice is final only once the deadline has truly passed; otherwise the loop
    // rechecks the context.
    if (n == 0) {
      if (deadline && TcpConn::Clock::now() >= *deadline) {
        ::close(fd);
        return {-1, sqldb::Error(where + ": " + kTimeoutText)};
      }
      continue;
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    // Writability only shows that the connect finished; SO_ERROR tells whether it succeeded.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
    if (so_error == 0) return {fd, std::nullopt};
    ::close(fd);
    return {-1, sqldb::Error(where + ": connect: " + errno_text(so_error))};
  }
}

}  // namespace

// Holds the descriptor open for one operation; see Close().
class TcpConn::OpGuard {
 public:
  // On a closed connection the guard keeps fd -1 and takes no in-flight count, which its users
  // turn into the closed-connection error.
  explicit OpGuard(TcpConn& conn) : conn_(conn) {
    std::lock_guard lock(conn_.mu_);
    if (conn_.closed_) return;
    ++conn_.in_flight_;
    fd_ = conn_.fd_;
  }
  ~OpGuard() {
    if (fd_ < 0) return;
    std::lock_guard lock(conn_.mu_);
    // Until the last operation leaves, Close keeps fd_ open, so the descriptor number cannot be
    // reused by another open while a recv or send still holds it.
    if (--conn_.in_flight_ == 0 && conn_.closed_ && conn_.fd_ >= 0) {
      ::close(conn_.fd_);
      conn_.fd_ = -1;
    }
  }
  OpGuard(const OpGuard&) = delete;
  OpGuard& operator=(const OpGuard&) = delete;
  int fd() const { return fd_; }

 private:
  TcpConn& conn_;
  int fd_ = -1;
};

sqldb::Result<std::unique_ptr<TcpConn>> TcpConn::Dial(const std::string& host, std::uint16_t port,
                                                      const DialOptions& options) {
  std::optional<Clock::time_point> deadline;
  // The dial is bounded by the earlier of options.timeout and the context's deadline: a 5 s
  // timeout with a context ending in 2 s gives 2 s.
  if (options.timeout.count() > 0) deadline = Clock::now() + options.timeout;
  if (options.context) {
    if (auto err = options.context->err())
      return sqldb::fail(sqldb::Error::wrap(*err, "dial tcp: "));
    if (auto d = options.context->deadline(); d && (!deadline || *d < *deadline)) deadline = d;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &raw); rc != 0) {
    std::string reason = rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc);
    return sqldb::fail(sqldb::Error(fmt::format("dial tcp: lookup {}: {}", host, reason)));
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);

  std::optional<sqldb::Error> last;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    Attempt attempt = connect_one(*ai, deadline, options.context);
    if (attempt.fd < 0) {
      last = attempt.error;
      // Only the most recent failure's error is kept, and no further addresses are tried once the
      // deadline has passed.
      if (deadline && Clock::now() >= *deadline) break;
      continue;
    }
    // A failure to set options ends the dial at once rather than moving on to the next address.
    if (auto set = set_options(attempt.fd, options); !set) {
      ::close(attempt.fd);
      return sqldb::fail(set.error());
    }
    return std::unique_ptr<TcpConn>(new TcpConn(attempt.fd, host));
  }
  if (!last) last = sqldb::Error(fmt::format("dial tcp: lookup {}: no address", host));
  return sqldb::fail(*last);
}

std::unique_ptr<TcpConn> TcpConn::Adopt(int fd, std::string host) {
  // Read and WriteAll expect EAGAIN before they poll with the deadline, so an adopted socket is
  // switched to O_NONBLOCK.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return std::unique_ptr<TcpConn>(new TcpConn(fd, std::move(host)));
}

// Both ends are captured here, while the descriptor is open, so error texts formed after Close
// still show them.
TcpConn::TcpConn(int fd, std::string host)
    : fd_(fd), host_(std::move(host)), local_(end_of(fd, true)), remote_(end_of(fd, false)) {}

std::string TcpConn::local_address() const {
  return format_address(reinterpret_cast<const sockaddr*>(&local_));
}

std::string TcpConn::remote_address() const {
  return format_address(reinterpret_cast<const sockaddr*>(&remote_));
}

TcpConn::~TcpConn() { (void)Close(); }

sqldb::Error TcpConn::op_error(const char* op, const std::string& reason) const {
  return sqldb::Error(
      fmt::format("{} tcp {}->{}: {}", op, local_address(), remote_address(), reason));
}

bool TcpConn::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void TcpConn::SetDeadline(std::optional<Clock::time_point> deadline) {
  // 0 means no deadline, so a deadline whose count would be 0 is stored as 1.
  deadline_ns_.store(deadline ? std::max<std::int64_t>(1, deadline->time_since_epoch().count())
                              : 0);
}

// closed() is checked after every poll, before errors and time-outs, so a Close whose shutdown
// wakes poll is reported as closed.
TcpConn::Wait TcpConn::wait_for(int fd, short events, int* error) {
  for (;;) {
    std::int64_t ns = deadline_ns_.load();
    std::optional<Clock::time_point> deadline;
    if (ns != 0) deadline = Clock::time_point(Clock::duration(ns));
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, poll_timeout(deadline));
    if (closed()) return Wait::closed;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return Wait::failed;
    }
    if (n == 0) {
      if (deadline && Clock::now() >= *deadline) return Wait::timeout;
      continue;
    }
    return Wait::ready;
  }
}

sqldb::Result<std::size_t> TcpConn::Read(std::span<std::uint8_t> buffer) {
  OpGuard guard(*this);
  if (guard.fd() < 0) return sqldb::fail(op_error("read", kClosedText));
  // An empty buffer returns 0 without touching the socket, which looks the same as the peer
  // closing.
  if (buffer.empty()) return std::size_t{0};
  for (;;) {
    ssize_t n = ::recv(guard.fd(), buffer.data(), buffer.size(), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    // Close's shutdown makes recv return 0 or fail. closed() is therefore tested before the n == 0
    // case, so a local Close is not read as the peer's end of stream.
    if (closed()) return sqldb::fail(op_error("read", kClosedText));
    if (n == 0) return std::size_t{0};
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return sqldb::fail(op_error("read", errno_text(err)));
    switch (wait_for(guard.fd(), POLLIN, &err)) {
      case Wait::ready: continue;
      case Wait::timeout: return sqldb::fail(op_error("read", kTimeoutText));
      case Wait::closed: return sqldb::fail(op_error("read", kClosedText));
      case Wait::failed: return sqldb::fail(op_error("read", errno_text(err)));
    }
  }
}

sqldb::Result<void> TcpConn::ReadFull(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Example: a 4-byte buffer that gets 2 bytes and then a 0 read fails with "unexpected EOF". A
    // 0 on the first read gives "EOF".
    SQLDB_ASSIGN_OR_RETURN(std::size_t n, Read(buffer.subspan(done)));
    if (n == 0) return sqldb::fail(sqldb::Error(done == 0 ? "EOF" : "unexpected EOF"));
    done += n;
  }
  return sqldb::ok();
}

sqldb::Result<void> TcpConn::WriteAll(std::span<const std::uint8_t> data) {
  OpGuard guard(*this);
  if (guard.fd() < 0) return sqldb::fail(op_error("write", kClosedText));
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a write to a peer-closed socket fail with EPIPE instead of raising
    // SIGPIPE.
    ssize_t n = ::send(guard.fd(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (closed()) return sqldb::fail(op_error("write", kClosedText));
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return sqldb::fail(op_error("write", errno_text(err)));
    switch (wait_for(guard.fd(), POLLOUT, &err)) {
      case Wait::ready: continue;
      case Wait::timeout: return sqldb::fail(op_error("write", kTimeoutText));
      case Wait::closed: return sqldb::fail(op_error("write", kClosedText));
      case Wait::failed: return sqldb::fail(op_error("write", errno_text(err)));
    }
  }
  return sqldb::ok();
}

sqldb::Result<SocketOptions> TcpConn::socket_options() {
  OpGuard guard(*this);
  if (guard.fd() < 0) return sqldb::fail(op_error("getsockopt", kClosedText));
  int keep_alive = 0, idle = 0, interval = 0, no_delay = 0;
  socklen_t len = sizeof(int);
  if (getsockopt(guard.fd(), SOL_SOCKET, SO_KEEPALIVE, &keep_alive, &len) != 0 ||
      getsockopt(guard.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len) != 0 ||
      getsockopt(guard.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len) != 0 ||
      getsockopt(guard.fd(), IPPROTO_TCP, TCP_NODELAY, &no_delay, &len) != 0) {
    return sqldb::fail(op_error("getsockopt", errno_text(errno)));
  }
  return SocketOptions{keep_alive != 0, idle, interval, no_delay != 0};
}

sqldb::Result<void> TcpConn::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return sqldb::ok();
  closed_ = true;
  // Shutting down wakes any reader or writer blocked in poll; the descriptor
  // is released by the last of them, or here when none is in progress.
  ::shutdown(fd_, SHUT_RDWR);
  if (in_flight_ > 0) return sqldb::ok();
  // fd_ becomes -1 even when close fails, so neither a later OpGuard nor another Close touches the
  // descriptor again.
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    return sqldb::fail(sqldb::Error(
        fmt::format("close tcp {}->{}: {}", local_address(), remote_address(), errno_text(errno))));
  }
  return sqldb::ok();
}

}  // namespace net
