#pragma once
// TcpConn: a connected TCP client socket.
//
// Reads and writes block until done, until the deadline set with SetDeadline
// passes ("i/o timeout"), or until Close() is called from any thread, which
// makes a blocked Read/Write fail at once with "use of closed network
// connection". The descriptor itself is released when the last operation in
// progress returns, so a concurrent Close never races a read on a reused fd.
//
// One reader and one writer may use the connection at a time; Close,
// SetDeadline and the accessors are safe from any thread.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "sqldb/context.h"
#include "sqldb/result.h"

namespace net {

struct DialOptions {
  // Bound on name resolution plus connecting; zero means none.
  std::chrono::milliseconds timeout{0};
  // Keep-alive idle time and probe interval; zero switches keep-alive off.
  std::chrono::seconds keep_alive_period{2};
  // Disables Nagle coalescing so a request is not held back.
  bool no_delay = true;
  // When set, connecting also stops at its deadline or cancellation.
  std::optional<sqldb::Context> context;
};

// The socket's options as the kernel reports them.
struct SocketOptions {
  bool keep_alive = false;
  int keep_alive_idle_seconds = 0;
  int keep_alive_interval_seconds = 0;
  bool no_delay = false;
};

class TcpConn {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to host:port (a name, an IPv4 or an IPv6 literal without
  // brackets), trying each resolved address in turn. Errors read like
  // "dial tcp 127.0.0.1:1: connect: connection refused".
  static sqldb::Result<std::unique_ptr<TcpConn>> Dial(const std::string& host, std::uint16_t port,
                                                      const DialOptions& options = {});

  // Takes ownership of an already connected socket (servers, tests).
  static std::unique_ptr<TcpConn> Adopt(int fd, std::string host = {});

  ~TcpConn();
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Reads at least one byte; 0 means the peer closed its side.
  sqldb::Result<std::size_t> Read(std::span<std::uint8_t> buffer);
  // Fills `buffer` completely; "EOF" when the peer closed before the first
  // byte, "unexpected EOF" when it closed part way.
  sqldb::Result<void> ReadFull(std::span<std::uint8_t> buffer);
  // Writes all of `data`.
  sqldb::Result<void> WriteAll(std::span<const std::uint8_t> data);

  // Deadline for later Read/Write calls (a call already waiting keeps the
  // deadline it started with); nullopt clears it.
  void SetDeadline(std::optional<Clock::time_point> deadline);

  // Shuts the connection down and releases the socket. Safe from any thread
  // and idempotent; a later Read/Write fails.
  sqldb::Result<void> Close();
  bool closed() const;

  sqldb::Result<SocketOptions> socket_options();

  // The host as given to Dial (used for certificate name checks).
  const std::string& host() const { return host_; }
  // "ip:port" texts of both ends, for error messages; formatted only when
  // asked for, since most connections never fail.
  std::string local_address() const;
  std::string remote_address() const;

 private:
  TcpConn(int fd, std::string host);

  class OpGuard;
  enum class Wait { ready, timeout, closed, failed };
  Wait wait_for(int fd, short events, int* error);
  sqldb::Error op_error(const char* op, const std::string& reason) const;

  mutable std::mutex mu_;
  int fd_;                                    // guarded by mu_; -1 once released
  bool closed_ = false;                       // guarded by mu_
  int in_flight_ = 0;                         // guarded by mu_
  std::atomic<std::int64_t> deadline_ns_{0};  // steady clock; 0 = none
  std::string host_;
  sockaddr_storage local_{};
  sockaddr_storage remote_{};
};

}  // namespace net
