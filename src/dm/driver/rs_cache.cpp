/*
 * Works as an LRU cache. rsMap finds an entry and holds its node in rsList, whose front is the
 * most recently used; eviction takes from the back. totalDataLen_ stays the sum of the stored
 * rsSizeof values.
 */
#include "dm/rs_cache.h"

#include <chrono>

namespace dm {

bool rsPool::put(const rsPoolKey& key, std::vector<session::ColumnDesc> columns,
                 const session::execRetInfo& result, std::int64_t limitBytes) {
  const std::int64_t n = result.rsSizeof;
  // A negative size, or one above the whole bound, is refused before locking and leaves the cache
  // unchanged.
  if (n < 0 || n > limitBytes) return false;
  std::lock_guard lock(mu_);
  // Any entry already under the key is dropped first, so its bytes are not counted twice.
  if (auto old = rsMap.find(key); old != rsMap.end()) {
    totalDataLen_ -= old->second.first->execInfo.rsSizeof;
    rsList.erase(old->second.second);
    rsMap.erase(old);
  }
  // Evicts from the back until the result fits; with limit 100, total 90 and n 30, entries go
  // until the total is 70 or less.
  while (totalDataLen_ + n > limitBytes && !rsList.empty()) {
    auto victim = rsMap.find(rsList.back());
    totalDataLen_ -= victim->second.first->execInfo.rsSizeof;
    rsMap.erase(victim);
    rsList.pop_back();
  }
  auto value = std::make_shared<rsPoolValue>();
  value->m_lastChkTime = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  value->columns = std::move(columns);
  value->execInfo = result;
  rsList.push_front(key);
  rsMap.emplace(key, std::make_pair(std::move(value), rsList.begin()));
  totalDataLen_ += n;
  return true;
}

std::shared_ptr<const rsPoolValue> rsPool::get(const rsPoolKey& key) {
  std::lock_guard lock(mu_);
  auto it = rsMap.find(key);
  if (it == rsMap.end()) return nullptr;
  // splice relinks the node in place, so the iterator stored in rsMap stays valid.
  rsList.splice(rsList.begin(), rsList, it->second.second);
  return it->second.first;
}

std::int64_t rsPool::totalDataLen() const {
  std::lock_guard lock(mu_);
  return totalDataLen_;
}

std::size_t rsPool::size() const {
  std::lock_guard lock(mu_);
  return rsMap.size();
}

void rsPool::clear() {
  std::lock_guard lock(mu_);
  rsMap.clear();
  rsList.clear();
  totalDataLen_ = 0;
}

rsPool& rp() {
  static rsPool pool;
  return pool;
}

}  // namespace dm
