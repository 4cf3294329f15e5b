#pragma once
// What a server reports about itself at login, and the names shown for it.

#include <cstdint>
#include <string_view>

namespace dm::ha {

// Server mode (role) values as the login response carries them.
inline constexpr std::int32_t kModeUnknown = -1;
inline constexpr std::int32_t kModeNormal = 0;
inline constexpr std::int32_t kModePrimary = 1;
inline constexpr std::int32_t kModeStandby = 2;

// Server status values as the login response carries them.
inline constexpr std::int32_t kStatusUnknown = -1;
inline constexpr std::int32_t kStatusMount = 3;
inline constexpr std::int32_t kStatusOpen = 4;
inline constexpr std::int32_t kStatusSuspend = 5;

// The facts of one logged-in server that endpoint selection decides on.
struct ServerFacts {
  std::int32_t mode = kModeUnknown;
  std::int32_t status = kStatusUnknown;
  bool dscControl = false;  // the server is the control node of a cluster
};

// "NORMAL", "PRIMARY", "STANDBY", else "UNKNOWN".
std::string_view modeName(std::int32_t mode);
// "MOUNT", "OPEN", "SUSPEND", else "UNKNOWN".
std::string_view statusName(std::int32_t status);

}  // namespace dm::ha
