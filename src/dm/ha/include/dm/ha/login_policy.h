#pragma once
// The connector settings that decide which server of a group a connection
// may end on, and how the group is walked. Defaults are the connector's.

#include <cstdint>

namespace dm::ha {

struct LoginPolicy {
  std::int32_t loginMode = 4;          // 0..4: which role to prefer or require
  std::int64_t loginStatus = 0;        // required server status, 0 = any
  bool loginDscCtrl = false;           // require the cluster's control node
  std::int32_t switchTimes = 1;        // extra passes over a group of several endpoints
  std::int64_t switchInterval = 1000;  // milliseconds between passes
  std::int32_t epSelector = 0;         // 1 = keep the configured endpoint order
};

}  // namespace dm::ha
