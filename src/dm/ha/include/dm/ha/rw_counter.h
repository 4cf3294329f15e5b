#pragma once
// rwCounter: keeps the proportion of read-only statements that a
// read/write pair sends to its primary (rwPercent) and to each standby.
//
// Credits: every decision spends one credit of the side it chose; when the
// primary and all standbys have none left, each gets its refill
// (`increments`). With rwPercent 25 and one standby the refills are 1 and
// 3, so of every four decisions one goes to the primary and three to the
// standby.
//
// One counter per primary endpoint and proportion is shared by all
// connections of the process (getRwCounterInstance). Every operation that
// reads or changes a counter takes the one process-wide lock, so a decision
// (maps, credits, counts) is one step.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dm::ha {

class rwCounter {
 public:
  // Both counts 0, `n` standbys; the refills from GCD(p × n, 100 − p).
  void reset(std::int32_t rwPercent, std::int32_t n);
  // decision 2: choose (0 primary, 1 standby `standby`, a "host:port") and
  // count it; decision 0 or 1: count that side.
  std::int32_t count(std::int32_t decision, const std::string& standby);
  // A primary decision taken outside count() (rwInfo.toPrimary).
  void countPrimary();
  // A uniform number in 0 .. min(standbyCount, n) − 1 (0 when that is empty).
  std::int32_t random(std::int32_t n);
  std::string String() const;

  // Snapshot accessors (under the lock).
  std::int64_t ntrxPrimary() const;
  std::int64_t ntrxTotal() const;
  std::int64_t standbyNtrx(const std::string& standby) const;
  std::int32_t standbyCount() const;
  std::vector<std::int32_t> increments() const;
  double primaryPercent() const;
  double standbyPercent() const;

 private:
  // Callers hold the process-wide lock.
  void adjustNtrx();
  std::int32_t getStandbyId(const std::string& standby);
  std::int32_t getStandbyFlag(const std::string& standby);
  void increaseStandbyNtrx(const std::string& standby);
  void primaryStep();

  std::int64_t ntrx_primary = 0;
  std::int64_t ntrx_total = 0;
  double primaryPercent_ = 1;
  double standbyPercent_ = 0;
  std::map<std::string, std::int64_t> standbyNTrxMap;
  std::map<std::string, std::int32_t> standbyIdMap;
  std::int32_t standbyCount_ = 0;
  std::vector<std::int32_t> flag;
  std::vector<std::int32_t> increments_;
};

// The shared counter for primary host:port and rwPercent, made for `n`
// standbys (reset when it was made for another number).
std::shared_ptr<rwCounter> getRwCounterInstance(const std::string& host, std::int32_t port,
                                                std::int32_t rwPercent, std::int32_t n);

}  // namespace dm::ha
