#pragma once
// CallWatch: interrupts one blocking client call when its Context ends.
//
// While a CallWatch lives, a helper thread waits on the Context. If the
// Context ends first, the helper runs `interrupt` (which shuts the socket
// down so the blocked call fails) exactly once; fired() then reports it and
// error() gives the Context's error. Destroying the watch before that stops
// the helper without interrupting.

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "sqldb/context.h"

namespace drivers::mysql {

class CallWatch {
 public:
  CallWatch(const sqldb::Context& ctx, std::function<void()> interrupt);
  ~CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Ends the watch; afterwards the helper never interrupts.
  void finish();
  bool fired() const;
  std::optional<sqldb::Error> error() const;

 private:
  mutable std::mutex mu_;
  bool finished_ = false;              // guarded by mu_
  std::optional<sqldb::Error> fired_;  // guarded by mu_
  std::function<void()> interrupt_;
  std::jthread thread_;
};

}  // namespace drivers::mysql
