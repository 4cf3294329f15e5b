/*
 * Runs an in-process dmsim server whose engine holds table T in schema S with three rows,
 * listening on a loopback port chosen by the system, and builds connectors aimed at it. The
 * constructor opens the engine, loads the script, listens and then runs serve on its own thread.
 * The destructor calls stop before joining that thread. connectorTo logs in as SYSDBA with the
 * fixed password, through a group of one address, carrying the filter switches the caller picks.
 */
#pragma once
// dmsim served by a thread of this process on an ephemeral loopback port,
// with one small table S.T, and connectors to it.

#include <memory>
#include <string>
#include <thread>

#include "dm/access_transport.h"
#include "dm/dm_connector.h"
#include "dm/ha/endpoint_group.h"
#include "dmserver/engine.h"
#include "dmserver/server.h"

namespace dm::diag::testing {

inline constexpr const char* kSimPassword = "Sim-pw-Quokka-7";

class Sim {
 public:
  Sim() {
    EXPECT_TRUE(engine_.open());
    EXPECT_TRUE(
        engine_.load_script("S",
                            "CREATE TABLE T (ID INT, NAME VARCHAR(20));\n"
                            "INSERT INTO T VALUES (1, 'one'), (2, 'two'), (3, 'three');\n"));
    dmserver::ServerConfig cfg;
    cfg.host = "127.0.0.1";
    // Port 0 lets the system pick a free port. The real one is parsed from the text after the last
    // ':' of the address listen returns.
    cfg.port = 0;
    cfg.users["SYSDBA"] = kSimPassword;
    server_ = std::make_unique<dmserver::Server>(cfg, engine_);
    auto addr = server_->listen();
    EXPECT_TRUE(addr);
    // port_ stays 0 when listen failed, and the failed expectation above reports it.
    if (addr) port_ = std::stoi(addr->substr(addr->rfind(':') + 1));
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~Sim() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  dmserver::Engine engine_;
  std::unique_ptr<dmserver::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// filters decides which filter switches the connections of this connector run with.
inline std::shared_ptr<DmConnector> connectorTo(const Sim& sim, FilterSwitches filters) {
  ConnectSettings s;
  s.session.user = "SYSDBA";
  s.session.password = kSimPassword;
  s.filterSwitches = filters;
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "sim", std::vector<ha::SimpleEndpointGroup::Address>{{"127.0.0.1", sim.port()}});
  return std::make_shared<DmConnector>(std::move(s), group, accessDialer());
}

}  // namespace dm::diag::testing
