#pragma once
// An in-process dmsim on an ephemeral loopback port, and a dialer whose
// transports keep a copy of every frame the driver writes, so that tests
// can pin the request bytes the driver chose from its settings.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dm/access_transport.h"
#include "dm/dm_connector.h"
#include "dm/ha/endpoint_group.h"
#include "dm/session/access.h"
#include "dmserver/engine.h"
#include "dmserver/server.h"
#include "net/tcp_conn.h"

namespace dm::testing {

class InProcessSim {
 public:
  InProcessSim(dmserver::ServerConfig cfg, std::string_view script) {
    EXPECT_TRUE(engine_.open());
    EXPECT_TRUE(engine_.load_script("S", script));
    cfg.host = "127.0.0.1";
    cfg.port = 0;
    cfg.users["SYSDBA"] = "Sim-pw-1";
    server_ = std::make_unique<dmserver::Server>(cfg, engine_);
    auto addr = server_->listen();
    EXPECT_TRUE(addr);
    if (addr) port_ = std::stoi(addr->substr(addr->rfind(':') + 1));
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~InProcessSim() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  dmserver::Engine& engine() { return engine_; }
  // Requests of `command` the server received.
  int count(std::int16_t command) {
    int n = 0;
    for (const auto& e : engine_.log().entries()) n += e.command == command;
    return n;
  }

 private:
  dmserver::Engine engine_;
  std::unique_ptr<dmserver::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Every frame the driver wrote, in order, over all its connections.
class FrameLog {
 public:
  using Frame = std::vector<std::uint8_t>;
  void add(std::span<const std::uint8_t> f) {
    std::lock_guard lock(mu_);
    frames_.emplace_back(f.begin(), f.end());
  }
  // The frames written with `command` (header bytes 4-5).
  std::vector<Frame> of(std::int16_t command) const {
    std::lock_guard lock(mu_);
    std::vector<Frame> out;
    for (const auto& f : frames_) {
      if (f.size() >= 64 && static_cast<std::int16_t>(f[4] | f[5] << 8) == command)
        out.push_back(f);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Frame> frames_;
};

// Little-endian header fields of a written frame.
template <class T>
T fieldAt(const FrameLog::Frame& f, std::size_t offset) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{f.at(offset + i)} << (8 * i);
  return static_cast<T>(v);
}

// A TCP transport that copies each frame it writes to a FrameLog. Access
// writes one sealed frame per call; its header is never encrypted.
class RecordingTransport final : public session::Transport {
 public:
  RecordingTransport(std::unique_ptr<net::TcpConn> tcp, std::shared_ptr<FrameLog> log)
      : tcp_(std::move(tcp)), log_(std::move(log)) {}
  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    return tcp_->Read(out);
  }
  sqldb::Result<void> write_all(std::span<const std::uint8_t> data) override {
    log_->add(data);
    return tcp_->WriteAll(data);
  }
  sqldb::Result<void> close() override { return tcp_->Close(); }

 private:
  std::unique_ptr<net::TcpConn> tcp_;
  std::shared_ptr<FrameLog> log_;
};

inline TransportDialer recordingDialer(std::shared_ptr<FrameLog> log) {
  return [log](const DialRequest& req) -> sqldb::Result<std::unique_ptr<SessionTransport>> {
    session::SessionSettings settings = req.settings->session;
    settings.host = req.host;
    settings.port = req.port;
    SQLDB_ASSIGN_OR_RETURN(auto tcp,
                           net::TcpConn::Dial(req.host, static_cast<std::uint16_t>(req.port)));
    auto access = std::make_unique<session::Access>(
        std::make_unique<RecordingTransport>(std::move(tcp), log));
    return std::unique_ptr<SessionTransport>(
        std::make_unique<AccessTransport>(std::move(access), std::move(settings)));
  };
}

// A connector to `sim` as SYSDBA whose connections record their frames in
// `log` (none: the ordinary dialer).
inline std::shared_ptr<DmConnector> simConnector(const InProcessSim& sim, ConnectSettings s,
                                                 std::shared_ptr<FrameLog> log = nullptr) {
  s.session.user = "SYSDBA";
  s.session.password = "Sim-pw-1";
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "sim", std::vector<ha::SimpleEndpointGroup::Address>{{"127.0.0.1", sim.port()}});
  return std::make_shared<DmConnector>(std::move(s), group,
                                       log ? recordingDialer(log) : accessDialer());
}

}  // namespace dm::testing
