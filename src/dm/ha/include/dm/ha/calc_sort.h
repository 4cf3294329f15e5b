#pragma once
// Preference of an endpoint for later passes, from its last known role and
// status: higher is tried first.

#include <cstdint>

namespace dm::ha {

// Sort value of an endpoint that could not be reached.
inline constexpr std::int32_t kSortDead = -2;

// A base value by login mode and server mode, plus a status bonus (mount +2,
// open +3, suspend +1) on every base except -1, which marks a role the login
// mode never accepts.
std::int32_t calcSort(std::int32_t loginMode, std::int32_t serverMode, std::int32_t serverStatus);

}  // namespace dm::ha
