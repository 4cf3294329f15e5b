/*
 * Shares read-only statements between a primary and its standbys by credits. reset derives each
 * side's refill, and count and countPrimary spend a credit of the side they pick. adjustNtrx
 * refills every side once all are spent and rescales the counts near overflow.
 * getRwCounterInstance holds one counter per primary and percentage, taking its map lock before
 * rwLock.
 */
#include "dm/ha/rw_counter.h"

#include <fmt/core.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>

namespace dm::ha {
namespace {

std::mutex& rwLock() {
  static std::mutex mu;
  return mu;
}

std::int64_t gcd(std::int64_t a, std::int64_t b) {
  // A zero operand gives divisor 1, which also avoids dividing by gcd(0, 0); p = 100 then gives
  // the primary 100 × n credits and each standby 0.
  if (a == 0 || b == 0) return 1;
  return std::gcd(a, b);
}

}  // namespace

void rwCounter::reset(std::int32_t p, std::int32_t n) {
  std::lock_guard lock(rwLock());
  ntrx_primary = 0;
  ntrx_total = 0;
  standbyCount_ = n;
  // Example: p = 50, n = 2 gives g = gcd(100, 50) = 50, so the primary refills 2 and each standby
  // 1, half of every four decisions going to the primary.
  const std::int64_t g = gcd(std::int64_t{p} * n, 100 - p);
  increments_.assign(static_cast<std::size_t>(std::max(n, 0)) + 1,
                     static_cast<std::int32_t>((100 - p) / g));
  increments_[0] = static_cast<std::int32_t>(std::int64_t{p} * n / g);
  flag = increments_;
  if (n <= 0) {
    primaryPercent_ = 1;
    standbyPercent_ = 0;
  } else {
    primaryPercent_ = p / 100.0;
    standbyPercent_ = (100 - p) / 100.0 / n;
  }
}

void rwCounter::adjustNtrx() {
  if (ntrx_total >= std::numeric_limits<std::int64_t>::max()) {
    std::int64_t smallest = ntrx_primary;
    // Dividing every count by the smallest keeps their ratios roughly while making room.
    for (const auto& [key, n] : standbyNTrxMap) smallest = std::min(smallest, n);
    // A side never chosen would make the divisor 0: halve instead.
    if (smallest <= 0) smallest = 2;
    ntrx_primary /= smallest;
    ntrx_total /= smallest;
    for (auto& [key, n] : standbyNTrxMap) n /= smallest;
  }
  std::int64_t standbyCredits = 0;
  for (std::size_t i = 1; i < flag.size(); ++i) standbyCredits += flag[i];
  // Refills come only when the primary and every standby are at zero or below, and they add to
  // what is left rather than replacing it.
  if (!flag.empty() && flag[0] <= 0 && standbyCredits <= 0) {
    for (std::size_t i = 0; i < flag.size(); ++i) flag[i] += increments_[i];
  }
}

std::int32_t rwCounter::getStandbyId(const std::string& standby) {
  if (auto it = standbyIdMap.find(standby); it != standbyIdMap.end()) return it->second;
  // Ids run 1, 2, … in first-seen order and index flag; an id past standbyCount_ is not stored, so
  // that standby is looked up again each time and keeps getting -1.
  const auto id = static_cast<std::int32_t>(standbyIdMap.size()) + 1;
  // More distinct standbys than the counter was made for share no credits.
  if (id > standbyCount_) return -1;
  standbyIdMap[standby] = id;
  return id;
}

std::int32_t rwCounter::getStandbyFlag(const std::string& standby) {
  const std::int32_t id = getStandbyId(standby);
  if (id <= 0 || static_cast<std::size_t>(id) >= flag.size()) return 0;
  return flag[static_cast<std::size_t>(id)];
}

void rwCounter::increaseStandbyNtrx(const std::string& standby) {
  ++standbyNTrxMap[standby];
  const std::int32_t id = getStandbyId(standby);
  // A standby without an id is still counted in standbyNTrxMap and ntrx_total but spends no
  // credit.
  if (id > 0 && static_cast<std::size_t>(id) < flag.size()) --flag[static_cast<std::size_t>(id)];
  ++ntrx_total;
}

void rwCounter::primaryStep() {
  ++ntrx_primary;
  if (!flag.empty()) --flag[0];
  ++ntrx_total;
}

std::int32_t rwCounter::count(std::int32_t decision, const std::string& standby) {
  std::lock_guard lock(rwLock());
  // Decisions 0 and 1 count an outcome chosen elsewhere and, unlike decision 2 and countPrimary,
  // never trigger a refill.
  if (decision == 0) {
    primaryStep();
    return 0;
  }
  if (decision == 1) {
    increaseStandbyNtrx(standby);
    return 1;
  }
  adjustNtrx();
  bool primary = primaryPercent_ == 1;
  if (!primary && !flag.empty()) {
    const std::int32_t s = getStandbyFlag(standby);
    std::int64_t all = 0;
    for (std::size_t i = 1; i < flag.size(); ++i) all += flag[i];
    // The primary wins only with more credits than this standby and than all standbys together.
    // For p = 25, n = 1, flags [1, 3] give three standby decisions down to [1, 0], then one
    // primary decision to [0, 0], and the next call refills to [1, 3].
    primary = flag[0] > s && flag[0] > all;
  }
  if (primary) {
    primaryStep();
    return 0;
  }
  increaseStandbyNtrx(standby);
  return 1;
}

void rwCounter::countPrimary() {
  std::lock_guard lock(rwLock());
  adjustNtrx();
  primaryStep();
}

std::int32_t rwCounter::random(std::int32_t n) {
  std::lock_guard lock(rwLock());
  const std::int32_t limit = std::min(standbyCount_, n);
  if (limit <= 0) return 0;
  static std::mt19937_64 gen;
  gen.seed(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()));
  return std::uniform_int_distribution<std::int32_t>(0, limit - 1)(gen);
}

std::string rwCounter::String() const {
  std::lock_guard lock(rwLock());
  return fmt::format("PERCENT(P/S) : {}/{}\nNTRX_PRIMARY : {}\nNTRX_TOTAL : {}\nNTRX_STANDBY : ",
                     primaryPercent_, standbyPercent_, ntrx_primary, ntrx_total);
}

std::int64_t rwCounter::ntrxPrimary() const {
  std::lock_guard lock(rwLock());
  return ntrx_primary;
}
std::int64_t rwCounter::ntrxTotal() const {
  std::lock_guard lock(rwLock());
  return ntrx_total;
}
std::int64_t rwCounter::standbyNtrx(const std::string& standby) const {
  std::lock_guard lock(rwLock());
  auto it = standbyNTrxMap.find(standby);
  return it == standbyNTrxMap.end() ? 0 : it->second;
}
std::int32_t rwCounter::standbyCount() const {
  std::lock_guard lock(rwLock());
  return standbyCount_;
}
std::vector<std::int32_t> rwCounter::increments() const {
  std::lock_guard lock(rwLock());
  return increments_;
}
double rwCounter::primaryPercent() const {
  std::lock_guard lock(rwLock());
  return primaryPercent_;
}
double rwCounter::standbyPercent() const {
  std::lock_guard lock(rwLock());
  return standbyPercent_;
}

std::shared_ptr<rwCounter> getRwCounterInstance(const std::string& host, std::int32_t port,
                                                std::int32_t rwPercent, std::int32_t n) {
  static std::mutex mapMu;
  static std::map<std::string, std::shared_ptr<rwCounter>> rwMap;
  const std::string key = fmt::format("{}_{}_{}", host, port, rwPercent);
  std::lock_guard lock(mapMu);
  // The key omits the standby count, so a caller passing a different n resets the shared counter,
  // zeroing its counts for every connection holding it.
  auto& slot = rwMap[key];
  if (!slot) {
    slot = std::make_shared<rwCounter>();
    slot->reset(rwPercent, n);
  } else if (slot->standbyCount() != n) {
    slot->reset(rwPercent, n);
  }
  return slot;
}

}  // namespace dm::ha
