/*
 * Ranks an endpoint by looking up a base value for its login mode and server mode, then adding a
 * status bonus; -1 marks a role the login mode refuses.
 */
#include "dm/ha/calc_sort.h"

namespace dm::ha {
namespace {

constexpr std::int32_t kNever = -1;

// Rows: login mode 0..3; columns: normal, primary, standby, any other mode.
constexpr std::int32_t kBase[4][4] = {
    {300, 2000, 10, 0},
    {kNever, 20, kNever, kNever},
    {kNever, kNever, 10, kNever},
    {30, 200, 1000, 0},
};

// Statuses 3, 4 and 5 earn a bonus; any other status earns none.
std::int32_t statusBonus(std::int32_t status) {
  switch (status) {
    case 3: return 2;
    case 4: return 3;
    case 5: return 1;
    default: return 0;
  }
}

}  // namespace

std::int32_t calcSort(std::int32_t loginMode, std::int32_t serverMode, std::int32_t serverStatus) {
  std::int32_t base = 0;
  // A login mode outside 0..3 leaves the base at 0, so only the status bonus counts.
  if (loginMode >= 0 && loginMode <= 3) {
    // Login mode 0, server mode 1 and status 4 give 2000 + 3 = 2003; server modes outside 0..2 use
    // the last column.
    const int column = (serverMode >= 0 && serverMode <= 2) ? serverMode : 3;
    base = kBase[loginMode][column];
  }
  if (base == kNever) return kNever;
  return base + statusBonus(serverStatus);
}

}  // namespace dm::ha
