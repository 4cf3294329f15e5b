/*
 * Maps the mode and status codes a login response carries to display names, with "UNKNOWN" for any
 * code outside the listed constants.
 */
#include "dm/ha/server_role.h"

namespace dm::ha {

std::string_view modeName(std::int32_t mode) {
  switch (mode) {
    case kModeNormal: return "NORMAL";
    case kModePrimary: return "PRIMARY";
    case kModeStandby: return "STANDBY";
    default: return "UNKNOWN";
  }
}

std::string_view statusName(std::int32_t status) {
  switch (status) {
    case kStatusMount: return "MOUNT";
    case kStatusOpen: return "OPEN";
    case kStatusSuspend: return "SUSPEND";
    default: return "UNKNOWN";
  }
}

}  // namespace dm::ha
