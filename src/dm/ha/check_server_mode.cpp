/*
 * Decides whether a logged-in server fits the login policy by checking the DSC-control
 * requirement, the required status and the role the login mode demands. Any mismatch yields
 * ECGO_INVALID_SERVER_MODE, naming the server's mode and status.
 */
#include "dm/ha/check_server_mode.h"

#include <fmt/core.h>

#include "dm/errors/dm_error.h"

namespace dm::ha {
namespace {

bool roleFits(std::int32_t loginMode, std::int32_t mode, bool last) {
  // On the last pass only login modes 1 and 2 keep their role requirement.
  if (last) {
    if (loginMode == 1) return mode == kModePrimary;
    if (loginMode == 2) return mode == kModeStandby;
    return true;
  }
  switch (loginMode) {
    case 0:
    case 1: return mode == kModePrimary;
    case 2:
    case 3: return mode == kModeStandby;
    case 4: return mode == kModeNormal;
    // Before the last pass, login modes other than 0 to 4 never fit.
    default: return false;
  }
}

}  // namespace

std::optional<sqldb::Error> checkServerMode(const LoginPolicy& policy, const ServerFacts& server,
                                            bool last) {
  // A loginStatus of 0 or below imposes no status requirement.
  const bool statusMismatch = policy.loginStatus > 0 && policy.loginStatus != server.status;
  if ((policy.loginDscCtrl && !server.dscControl) || statusMismatch ||
      !roleFits(policy.loginMode, server.mode, last)) {
    return dm::raise(ECGO_INVALID_SERVER_MODE,
                     fmt::format("\tserver mode {}, status {}", modeName(server.mode),
                                 statusName(server.status)));
  }
  return std::nullopt;
}

}  // namespace dm::ha
