/*
 * Accepts exactly six characters: a sign, two hour digits, ":" and two minute digits, with no
 * blanks. For example, "-05:30" gives -(5*60+30) = -330 minutes.
 */
#include "dmserver/time_zone_option.h"

#include "dm/types/dm_datetime.h"

namespace dmserver {

std::optional<std::int16_t> parse_time_zone(std::string_view text) {
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
  int digits[4];
  const std::size_t at[4] = {1, 2, 4, 5};
  for (int i = 0; i < 4; ++i) {
    const char c = text[at[i]];
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  const int hours = digits[0] * 10 + digits[1];
  const int minutes = digits[2] * 10 + digits[3];
  // Hours are not checked on their own; a value such as "+99:00" is left to the zone range check
  // below.
  if (minutes > 59) return std::nullopt;
  const int zone = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  if (zone < dm::types::kMinZone || zone > dm::types::kMaxZone) return std::nullopt;
  return static_cast<std::int16_t>(zone);
}

}  // namespace dmserver
