#pragma once
// The order in which one connection attempt tries the endpoints of a group.
//
// Successive connections of a group start at successive endpoints, so they
// spread over the group; the first one starts at a random endpoint.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dm::ha {

// The initial rotation position of a group of `n` endpoints: a random index
// in 0..n-1 minus one (so the first advance lands on it), -1 when empty.
std::int32_t initialStartPos(std::size_t n);

// The endpoint indexes of one attempt (`dbs`). With `epSelector` 1 the
// configured order; otherwise `startPos` advances by one modulo `n` and the
// order starts there. `startPos` is the group's rotation position, written
// under `mu`.
std::vector<std::size_t> selectorOrder(std::size_t n, std::int32_t epSelector,
                                       std::int32_t& startPos, std::mutex& mu);

}  // namespace dm::ha
