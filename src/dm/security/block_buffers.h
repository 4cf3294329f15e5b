#pragma once
// Buffer rules of the block modes (ECB and CBC): whole blocks only, an
// output at least as long as the input, and no partial overlap.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sqldb/result.h"

namespace dm::security {

// Fails with "dm/security: input not full blocks",
// "dm/security: output smaller than input" or
// "dm/security: invalid buffer overlap" (in that order of checking).
// `dst` and `src` may be the same memory.
sqldb::Result<void> checkCryptBlocks(std::size_t blockSize, std::span<const std::uint8_t> dst,
                                     std::span<const std::uint8_t> src);

}  // namespace dm::security
