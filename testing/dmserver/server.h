#pragma once
// Server: dmsim's listener and its sessions.
//
// listen() binds the configured address (port 0 picks a free port) and
// returns the address actually bound; serve() accepts connections until
// stop(), each served by its own thread (WireSession). stop() closes the
// listener and every open session and waits for their threads.

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "dmserver/activity_log.h"
#include "dmserver/engine.h"
#include "dmserver/server_config.h"
#include "dmserver/server_transport.h"

namespace dmserver {

class Server {
 public:
  // With config.verbose, sessions are logged to `activity_out`.
  Server(ServerConfig config, Engine& engine, std::ostream& activity_out = std::cerr);
  ~Server();

  sqldb::Result<std::string> listen();
  void serve();
  void stop();

 private:
  struct Slot {
    std::shared_ptr<ServerTransport> transport;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void reap(bool all);

  ServerConfig config_;
  Engine& engine_;
  ActivityLog activity_;
  std::shared_ptr<SSL_CTX> tls_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> next_session_{1};
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace dmserver
