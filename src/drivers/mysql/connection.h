#pragma once
// Internal to the mysql driver: connector, connection and result sets.

#include <mysql.h>

#include <atomic>
#include <memory>

#include "drivers/mysql/call_watch.h"
#include "drivers/mysql/dsn.h"
#include "sqldb/driver.h"

namespace drivers::mysql {

class Connector final : public sqldb::driver::Connector {
 public:
  explicit Connector(Config cfg) : cfg_(std::move(cfg)) {}
  sqldb::Result<std::unique_ptr<sqldb::driver::Conn>> connect(const sqldb::Context& ctx) override;
  const Config& config() const { return cfg_; }

 private:
  Config cfg_;
};

// One client session. The caller that holds it is the only one to call into
// it, except close(), which may come from another thread.
class Connection final : public sqldb::driver::Conn {
 public:
  Connection(MYSQL* mysql, const Config& cfg);
  ~Connection() override;

  sqldb::Result<void> ping(const sqldb::Context& ctx) override;
  sqldb::Result<std::unique_ptr<sqldb::driver::Stmt>> prepare(const sqldb::Context& ctx,
                                                              std::string_view sql) override;
  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> query(
      const sqldb::Context& ctx, std::string_view sql,
      std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context& ctx, std::string_view sql,
                                                std::span<const sqldb::NamedValue> args) override;
  sqldb::Result<std::unique_ptr<sqldb::driver::Tx>> begin(
      const sqldb::Context& ctx, const sqldb::driver::TxOptions& opts) override;
  // Before a pooled connection is reused: a socket that the server closed
  // meanwhile (or that holds unread bytes) answers bad_connection.
  sqldb::Result<void> reset_session(const sqldb::Context& ctx) override;
  bool is_valid() const override;
  sqldb::Result<void> close() override;

  // Used by statements and result sets made from this connection.
  MYSQL* handle() const { return mysql_; }
  const Config& config() const { return cfg_; }
  // Starts watching `ctx` for one blocking call; the watch shuts the socket
  // down if the Context ends first.
  std::unique_ptr<CallWatch> watch(const sqldb::Context& ctx);
  // The error for a failed client call: the Context's error when the watch
  // fired, else the client's error (marking the connection broken when the
  // session is lost).
  sqldb::Error call_error(const CallWatch* watch, unsigned err_no, const char* sqlstate,
                          const char* message);
  sqldb::Error last_error(const CallWatch* watch);
  sqldb::Error stmt_error(const CallWatch* watch, MYSQL_STMT* stmt);
  sqldb::Result<void> check_usable(const sqldb::Context& ctx) const;

 private:
  void interrupt();

  MYSQL* mysql_;
  Config cfg_;
  int fd_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace drivers::mysql
