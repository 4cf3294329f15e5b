#pragma once
// Internal to sqldb: the connection pool behind a DB handle.
//
// The pool owns every connection it has made. A caller takes one connection
// (PooledConn) and gives it back with put(); between the two nobody else
// touches it. Counters and the idle list are guarded by mu_.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "sqldb/driver.h"

namespace sqldb::detail {

struct PooledConn {
  std::unique_ptr<driver::Conn> conn;
  bool used = false;  // handed out before; reset_session runs on reuse
};

enum class ConnStrategy { cached_or_new, always_new };

class Pool {
 public:
  explicit Pool(std::shared_ptr<driver::Connector> connector);
  ~Pool();

  // A connection for one caller: an idle one when the strategy allows it,
  // else a new one (waiting while max_open connections are in use).
  Result<std::unique_ptr<PooledConn>> get(const Context& ctx, ConnStrategy strategy);
  // Gives a connection back. `err`, when it carries the bad-connection
  // marker, or an invalid connection makes the pool close it instead.
  void put(std::unique_ptr<PooledConn> pc, const Error* err);

  Result<void> close();
  void set_max_open(int n);
  void set_max_idle(int n);

  struct Stats {
    int open = 0;  // connections made and not yet closed (idle + in use)
    int idle = 0;
    int in_use = 0;
  };
  Stats stats() const;

 private:
  std::shared_ptr<driver::Connector> connector_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<PooledConn>> idle_;  // guarded by mu_
  int num_open_ = 0;                              // guarded by mu_ (includes connecting)
  int max_open_ = 0;                              // 0: unlimited; guarded by mu_
  int max_idle_ = 2;                              // guarded by mu_
  bool closed_ = false;                           // guarded by mu_
};

}  // namespace sqldb::detail
