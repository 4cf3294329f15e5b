#pragma once
// Byte arrays as the protocol layer passes them around.

#include <cstdint>
#include <span>
#include <vector>

namespace dm::proto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace dm::proto
