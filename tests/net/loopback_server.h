#pragma once
// Servers on 127.0.0.1 ephemeral ports for socket tests. Every wait is
// bounded: accepted sockets time out their reads after a few seconds and the
// serving thread stops when the object is destroyed.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  explicit Listener(int backlog = 16);
  ~Listener();
  int fd() const { return fd_; }
  int port() const { return port_; }
  // Accepts one connection, waiting up to 5 seconds; -1 on time-out.
  int acceptOne();
  void close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A TLS server that serves one connection at a time on its own thread:
// handshake, then echo every byte back until the client goes away.
class TlsEchoServer {
 public:
  struct Config {
    std::string cert_file;
    std::string key_file;
    std::string client_ca_file;  // client certificates must chain to it
  };
  explicit TlsEchoServer(Config config);
  ~TlsEchoServer();

  int port() const { return listener_.port(); }
  // CN of the client certificate of the last completed handshake ("" none).
  std::string lastClientName();
  // Number of handshakes that completed.
  int handshakes() const { return handshakes_.load(); }

 private:
  void serve();
  void handle(int fd);

  Config config_;
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::mutex mu_;
  std::string last_client_;
  std::thread thread_;
};

}  // namespace testsupport
