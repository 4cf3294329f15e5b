/*
 * Keeps the DM_HOME value in a function-local string guarded by a function-local mutex. The
 * option's set hook, SetDmHome, assigns the value under that lock, and DmHome returns a copy under
 * the same lock.
 */
#include "dm/security/dm_home_option.h"

#include <mutex>

namespace dm::security {
namespace {

std::mutex& home_mutex() {
  static std::mutex mu;
  return mu;
}

std::string& home_value() {
  static std::string value;
  return value;
}

}  // namespace

const StringOption& DmHomeOption() {
  static const StringOption option{"DM_HOME", "Where DMDB installed", "", SetDmHome};
  return option;
}

void SetDmHome(std::string_view value) {
  std::lock_guard lock(home_mutex());
  home_value().assign(value);
}

std::string DmHome() {
  std::lock_guard lock(home_mutex());
  return home_value();
}

}  // namespace dm::security
