/*
 * Keeps one process-wide default dialer behind a mutex. dialWith uses the given dialer, otherwise
 * a copy of the default, and fails when neither is set.
 */
#include "dm/session_transport.h"

#include <mutex>

namespace dm {
namespace {

struct Installed {
  std::mutex mu;
  TransportDialer dialer;  // guarded by mu
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

void setDefaultDialer(TransportDialer dialer) {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  i.dialer = std::move(dialer);
}

TransportDialer defaultDialer() {
  auto& i = installed();
  std::lock_guard lock(i.mu);
  return i.dialer;
}

sqldb::Result<std::unique_ptr<SessionTransport>> dialWith(const TransportDialer& dialer,
                                                          const DialRequest& req) {
  // The default is copied under the lock, so a concurrent setDefaultDialer cannot change it
  // mid-dial.
  const TransportDialer use = dialer ? dialer : defaultDialer();
  if (!use) return sqldb::fail(sqldb::Error("dm: no session transport is installed"));
  return use(req);
}

}  // namespace dm
