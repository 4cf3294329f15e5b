#pragma once
// DM endpoints and named endpoint groups: the data that configuration
// produces and that server selection walks.
//
// A group named by the service file lives in the process-wide ServerGroupMap
// and is shared by every connector that names it, possibly on several
// threads at once; a group made from a plain DSN address belongs to its
// connector. Endpoints are therefore held by shared pointer and carry their
// own lock; the address of an endpoint never changes after construction.

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dm/config/properties.h"

namespace dm::config {

inline constexpr std::int32_t kDefaultPort = 5236;

class ep {
 public:
  ep(std::string host, std::int32_t port) : host(std::move(host)), port(port) {}
  ep(const ep&) = delete;
  ep& operator=(const ep&) = delete;

  const std::string host;
  const std::int32_t port;

  // Status fields: written under `mu` by the selection logic; sorting may
  // read them without it (a torn read only changes the order of trying).
  mutable std::mutex mu;
  bool alive = false;
  std::int64_t statusRefreshTs = 0;  // nanoseconds since 1970 of the last change
  std::int32_t serverMode = 0;       // 0 normal, 1 primary, 2 standby, -1 undetermined
  std::int32_t serverStatus = 0;     // 3 mount, 4 open, 5 suspend, -1 undetermined
  bool dscControl = false;           // the server is a cluster's control node
  std::int32_t sort = 0;             // preference, higher is better
  std::int32_t epSeqno = 0;
  std::int32_t epStatus = 0;
};

class epGroup {
 public:
  epGroup(std::string name, std::vector<std::shared_ptr<ep>> epList, std::int32_t epStartPos);
  epGroup(const epGroup&) = delete;
  epGroup& operator=(const epGroup&) = delete;

  const std::string name;
  const std::vector<std::shared_ptr<ep>> epList;
  // The group's settings from the service file (a copy of the global
  // settings as they were when the group was defined, plus its section);
  // none for a group made from a DSN. Written only under the driver's
  // connector-creation lock.
  std::optional<Properties> props;

  // Rotation position of the next connection attempt; guarded by `mu`.
  std::mutex mu;
  std::int32_t epStartPos;
};

// A new group: the rotation starts at a random endpoint (epStartPos is a
// random index in 0..n-1 minus one, so the first advance lands on it; -1 for
// an empty group).
std::shared_ptr<epGroup> newEPGroup(std::string name, std::vector<std::shared_ptr<ep>> eps);

// The one-endpoint group of a plain DSN address: named "host:port" (the host
// in brackets when it is an IPv6 literal), its endpoint undetermined
// (serverMode and serverStatus -1) with the largest sort value, so it is
// tried first.
std::shared_ptr<epGroup> newAddressGroup(const std::string& host, std::int32_t port);

}  // namespace dm::config
