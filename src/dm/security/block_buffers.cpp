/*
 * Checks buffer sizes and aliasing before a block-mode encryption or decryption.
 */
#include "dm/security/block_buffers.h"

#include <functional>

namespace dm::security {

sqldb::Result<void> checkCryptBlocks(std::size_t blockSize, std::span<const std::uint8_t> dst,
                                     std::span<const std::uint8_t> src) {
  if (blockSize == 0 || src.size() % blockSize != 0) {
    return sqldb::fail(sqldb::Error("dm/security: input not full blocks"));
  }
  if (dst.size() < src.size()) {
    return sqldb::fail(sqldb::Error("dm/security: output smaller than input"));
  }
  if (src.empty()) return sqldb::ok();
  // Compare addresses as integers: the spans may belong to unrelated objects.
  const auto d = reinterpret_cast<std::uintptr_t>(dst.data());
  const auto s = reinterpret_cast<std::uintptr_t>(src.data());
  // Overlap of half-open ranges. Example: src at 100 and dst at 108 with 16 bytes overlap and
  // fail. The same address passes as in-place, and dst at 116 passes.
  const bool overlap = d < s + src.size() && s < d + src.size();
  if (overlap && d != s) return sqldb::fail(sqldb::Error("dm/security: invalid buffer overlap"));
  return sqldb::ok();
}

}  // namespace dm::security
