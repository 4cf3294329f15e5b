/*
 * Implements the statistics counters: histograms, a lock-free maximum, timestamps and ids, per-SQL
 * execution records and the two maps. Endpoint and SQL entries are made on demand under their
 * map's exclusive lock and handed out as shared pointers, so callers keep updating an entry even
 * after it is evicted. Readers get vectors of pointers copied under the shared lock.
 */
#include "dm/diag/stat_store.h"

#include <fmt/core.h>

#include <chrono>

namespace dm::diag {

template <std::size_t N>
std::string Histogram<N>::text() const {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += " ";
    out += std::to_string(buckets[i].load(std::memory_order_relaxed));
  }
  return out + "]";
}

// Only sizes 6 and 8 are instantiated, matching the histograms in sqlStat.
template struct Histogram<6>;
template struct Histogram<8>;

bool raiseTo(Counter& max, std::int64_t v) {
  std::int64_t cur = max.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads cur; the loop ends once this call stores v or another
  // thread has stored a value of at least v.
  while (v > cur) {
    if (max.compare_exchange_weak(cur, v, std::memory_order_relaxed)) return true;
  }
  return false;
}

std::int64_t nowNano() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string generatedId() {
  static std::atomic<std::int64_t> seq{0};
  // The sequence starts at 1 and keeps ids apart when two calls read the same nanosecond.
  return fmt::format("{}{}", nowNano(), seq.fetch_add(1, std::memory_order_relaxed) + 1);
}

void sqlStat::recordExecuteTime(std::int64_t nanos, const std::string& args, std::int64_t now) {
  ExecuteSpanNanoTotal.fetch_add(nanos, std::memory_order_relaxed);
  // The time and arguments of the slowest run change only when this call raised the maximum.
  if (raiseTo(ExecuteSpanNanoMax, nanos)) {
    ExecuteNanoSpanMaxOccurTime.store(now, std::memory_order_relaxed);
    std::lock_guard lock(mu);
    LastSlowParameters = args;
  }
  // Truncated to milliseconds: 2,500,000 ns gives 2, which lands in bucket 1 (1-9).
  executeHistogram.add(nanos / 1000000);
}

void sqlStat::addUpdateCount(std::int64_t d) {
  // Negative counts are not summed, and the histogram puts them in bucket 0.
  if (d > 0) UpdateCount.fetch_add(d, std::memory_order_relaxed);
  raiseTo(UpdateCountMax, d);
  updateCountHistogram.add(d);
}

void sqlStat::addFetchRowCount(std::int64_t d) {
  FetchRowCount.fetch_add(d, std::memory_order_relaxed);
  raiseTo(FetchRowCountMax, d);
  fetchRowHistogram.add(d);
}

std::shared_ptr<sqlStat> connectionStat::createSqlStat(const std::string& text,
                                                       std::int64_t removeMode) {
  {
    std::shared_lock lock(mu);
    if (auto it = sqlStatMap.find(text); it != sqlStatMap.end()) return it->second;
  }
  std::unique_lock lock(mu);
  // Checked again under the exclusive lock, since another thread may have inserted the text after
  // the shared lock was released.
  if (auto it = sqlStatMap.find(text); it != sqlStatMap.end()) return it->second;
  // With maxSqlSize 0 or less the map always counts as full, so an entry is stored only when mode
  // 1 evicts one, and an empty map yields null.
  if (static_cast<std::int64_t>(sqlStatMap.size()) >= maxSqlSize) {
    if (removeMode != 1 || sqlStatMap.empty()) return nullptr;
    // The victim is whichever entry the unordered map iterates first.
    auto victim = sqlStatMap.begin();
    // skipSqlCount counts evicted entries that had run or were running.
    if (victim->second->executeCount() > 0 ||
        victim->second->RunningCount.load(std::memory_order_relaxed) > 0) {
      skipSqlCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Removed tells holders such as queryStart to look the text up again.
    victim->second->Removed.store(true, std::memory_order_relaxed);
    sqlStatMap.erase(victim);
  }
  auto s = std::make_shared<sqlStat>();
  s->Sql = text;
  s->Id = "SQL" + generatedId();
  s->DataSource = url;
  s->DataSourceId = id;
  sqlStatMap.emplace(text, s);
  return s;
}

std::vector<std::shared_ptr<sqlStat>> connectionStat::sqlStats() const {
  std::shared_lock lock(mu);
  std::vector<std::shared_ptr<sqlStat>> out;
  out.reserve(sqlStatMap.size());
  for (const auto& [text, s] : sqlStatMap) out.push_back(s);
  return out;
}

std::shared_ptr<connectionStat> statStore::createConnStat(const std::string& hostPort,
                                                          std::int64_t maxSqlSize) {
  std::unique_lock lock(mu_);
  // operator[] inserts a null slot for a new endpoint, which is then filled; the first caller's
  // maxSqlSize stays.
  auto& slot = connStatMap_[hostPort];
  if (!slot) {
    slot = std::make_shared<connectionStat>();
    slot->id = "DS" + generatedId();
    slot->url = hostPort;
    slot->maxSqlSize = maxSqlSize;
  }
  return slot;
}

std::vector<std::shared_ptr<connectionStat>> statStore::connStats() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<connectionStat>> out;
  out.reserve(connStatMap_.size());
  for (const auto& [key, s] : connStatMap_) out.push_back(s);
  return out;
}

// True until the first connection is counted.
bool statStore::empty() const {
  std::shared_lock lock(mu_);
  return connStatMap_.empty();
}

}  // namespace dm::diag
