#include "dm/ha/ep_selector.h"

#include <random>

namespace dm::ha {

std::int32_t initialStartPos(std::size_t n) {
  if (n == 0) return -1;
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  return static_cast<std::int32_t>(pick(gen)) - 1;
}

std::vector<std::size_t> selectorOrder(std::size_t n, std::int32_t epSelector,
                                       std::int32_t& startPos, std::mutex& mu) {
  std::vector<std::size_t> order(n);
  if (n == 0) return order;
  std::size_t start = 0;
  if (epSelector != 1) {
    std::lock_guard lock(mu);
    // A position left behind by a group that shrank, or the -1 of a fresh
    // group, still lands inside the list.
    const auto count = static_cast<std::int64_t>(n);
    const std::int64_t next = ((std::int64_t{startPos} + 1) % count + count) % count;
    startPos = static_cast<std::int32_t>(next);
    start = static_cast<std::size_t>(next);
  }
  for (std::size_t k = 0; k < n; ++k) order[k] = (start + k) % n;
  return order;
}

}  // namespace dm::ha
