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
  if (i.dialer) return i.dialer;
  // Resolved at dial time, so a dialer installed after the connector was
  // made still serves it.
  return [](const DialRequest& req) -> sqldb::Result<std::unique_ptr<SessionTransport>> {
    TransportDialer now;
    {
      auto& in = installed();
      std::lock_guard lock(in.mu);
      now = in.dialer;
    }
    if (!now) return sqldb::fail(sqldb::Error("dm: no session transport is installed"));
    return now(req);
  };
}

}  // namespace dm
