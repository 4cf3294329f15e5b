#pragma once
// A scripted session transport and dialer: servers by host name, each with
// the facts its login reports, an optional login failure, or a login that
// blocks until the socket is closed (a server that never answers).

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dm/errors/dm_error.h"
#include "dm/session_transport.h"

namespace dm::testing {

struct ScriptedServer {
  bool reachable = true;
  bool silent = false;  // login blocks until abort
  // Checked only when `silent` is false; a set error becomes the login's result.
  std::optional<sqldb::Error> loginError;
  // On a successful login `mode` and `status` are written to the session's `SvrMode` and
  // `SvrStat`; `status` defaults to 4.
  std::int32_t mode = 0;
  std::int32_t status = 4;
};

// What happened on the transports of one test; shared with every transport.
struct TransportLog {
  // Guards every field below; the dialer and all transports take it before each append or
  // increment.
  std::mutex mu;
  std::vector<DialRequest> dials;
  std::vector<std::string> logins;
  std::vector<std::thread::id> abortThreads;
  int frees = 0;
  int rollbacks = 0;
  int closes = 0;
};

class FakeTransport final : public SessionTransport {
 public:
  FakeTransport(ScriptedServer server, std::string host, std::shared_ptr<TransportLog> log)
      : server_(std::move(server)), host_(std::move(host)), log_(std::move(log)) {}

  // The host is logged before the script is consulted, so blocking and failing logins are counted
  // too. The checks run in order: silent first, then `loginError`, then success.
  sqldb::Result<void> connect(const sqldb::Context&, SessionValues& values) override {
    {
      std::lock_guard lock(log_->mu);
      log_->logins.push_back(host_);
    }
    if (server_.silent) {
      std::unique_lock lock(mu_);
      // Bounded: a test never hangs even if nothing aborts.
      cv_.wait_for(lock, std::chrono::seconds(20), [this] { return aborted_; });
      // Reached after an abort or after the timeout, and in both cases the login fails, marked as
      // a bad connection.
      return sqldb::fail(raise(ECGO_COMMUNITION_ERROR, "\nread: connection closed",
                               sqldb::Marker::bad_connection));
    }
    if (server_.loginError) return sqldb::fail(*server_.loginError);
    values.SvrMode = server_.mode;
    values.SvrStat = server_.status;
    return sqldb::ok();
  }
  sqldb::Result<void> freeStmt(std::int32_t) override {
    std::lock_guard lock(log_->mu);
    ++log_->frees;
    return sqldb::ok();
  }
  sqldb::Result<void> rollback() override {
    std::lock_guard lock(log_->mu);
    ++log_->rollbacks;
    return sqldb::ok();
  }
  void abort() override {
    {
      std::lock_guard lock(log_->mu);
      // Records the calling thread so a test can check which thread did the abort.
      log_->abortThreads.push_back(std::this_thread::get_id());
    }
    // The log lock is released before this one is taken, so the two mutexes are never held
    // together.
    std::lock_guard lock(mu_);
    aborted_ = true;
    cv_.notify_all();
  }
  sqldb::Result<void> close() override {
    std::lock_guard lock(log_->mu);
    ++log_->closes;
    return sqldb::ok();
  }
  // Scripted sessions carry no statements.
  session::Access* statementSession() override { return nullptr; }

 private:
  ScriptedServer server_;
  std::string host_;
  std::shared_ptr<TransportLog> log_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Never reset, so after one abort a later `connect` on the same transport stops waiting at once.
  bool aborted_ = false;
};

inline ScriptedServer serverAs(std::int32_t mode, std::int32_t status = 4) {
  ScriptedServer s;
  s.mode = mode;
  s.status = status;
  return s;
}
inline ScriptedServer down() {
  ScriptedServer s;
  s.reachable = false;
  return s;
}
inline ScriptedServer silent() {
  ScriptedServer s;
  s.silent = true;
  return s;
}
inline ScriptedServer refusing(sqldb::Error e) {
  ScriptedServer s;
  s.loginError = std::move(e);
  return s;
}

inline TransportDialer scriptedDialer(std::map<std::string, ScriptedServer> servers,
                                      std::shared_ptr<TransportLog> log) {
  // The map moves into the closure, and the `log` pointer is copied so each transport shares the
  // same log.
  return [servers = std::move(servers),
          log](const DialRequest& req) -> sqldb::Result<std::unique_ptr<SessionTransport>> {
    {
      std::lock_guard lock(log->mu);
      log->dials.push_back(req);
    }
    auto it = servers.find(req.host);
    // For example, with servers `{{"a", {}}}`, dialing "b" fails here, and so does a host scripted
    // with `down()`. Neither reaches `connect`, so neither appears in `logins`, only in `dials`.
    if (it == servers.end() || !it->second.reachable) {
      return sqldb::fail(raise(ECGO_COMMUNITION_ERROR,
                               "\tdial address: " + req.host + ":" + std::to_string(req.port)));
    }
    // The script is copied into the transport, so each dial gets its own abort flag.
    return std::unique_ptr<SessionTransport>(
        std::make_unique<FakeTransport>(it->second, req.host, log));
  };
}

}  // namespace dm::testing
