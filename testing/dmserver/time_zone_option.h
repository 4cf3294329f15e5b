#pragma once
// The --time-zone option of dmsim: "+08:00", "-05:30", "+14:00".

#include <cstdint>
#include <optional>
#include <string_view>

namespace dmserver {

// Minutes east of UTC, within -779..840; none for anything else.
std::optional<std::int16_t> parse_time_zone(std::string_view text);

}  // namespace dmserver
