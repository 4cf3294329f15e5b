#pragma once
// The process-wide result-set cache: complete rows of small query results,
// served again for the same query without executing it. Off unless a
// connector enables it (enRsCache).
//
// An entry is keyed by the database (its Guid), the server it came from,
// the login user, the current schema, the statement text and the parameter
// count, so that one login is never served rows another login read. An
// entry keeps the column descriptors and the rows in the layout they
// arrived in (row or bulk). The total size is bounded (rsCacheSize MiB):
// the least recently used entries go first, and a result larger than the
// bound is never stored.
//
// Thread-safe: one lock guards each whole get and put.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dm/session/descriptor_wire.h"
#include "dm/session/exec_result.h"

namespace dm {

struct rsPoolKey {
  std::string dbGuid;
  std::string server;
  std::string user;
  std::string currentSchema;
  std::string sql;
  std::int64_t paramCount = 0;
  auto operator<=>(const rsPoolKey&) const = default;
};

struct rsPoolValue {
  std::int64_t m_lastChkTime = 0;  // seconds since the epoch of storing
  std::vector<session::ColumnDesc> columns;
  session::execRetInfo execInfo;
};

class rsPool {
 public:
  // Stores a result of `result.rsSizeof` bytes under `key`, evicting least
  // recently used entries beyond `limitBytes`. False when not stored.
  bool put(const rsPoolKey& key, std::vector<session::ColumnDesc> columns,
           const session::execRetInfo& result, std::int64_t limitBytes);
  // The entry, moved to the front of the use order; null on a miss.
  std::shared_ptr<const rsPoolValue> get(const rsPoolKey& key);

  std::int64_t totalDataLen() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::map<rsPoolKey, std::pair<std::shared_ptr<const rsPoolValue>, std::list<rsPoolKey>::iterator>>
      rsMap;
  std::list<rsPoolKey> rsList;  // most recently used first
  std::int64_t totalDataLen_ = 0;
};

// The process's cache (`rp`).
rsPool& rp();

}  // namespace dm
