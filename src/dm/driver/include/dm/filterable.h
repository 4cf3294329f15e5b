#pragma once
// The interception base of the driver's objects: the chain their public
// operations use, the per-object state slots of the filters, and the
// object's number.
//
// The slots stay empty until the filter of that kind is in the chain; each
// filter module defines its own state type.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dm/filter_chain.h"

namespace dm {

struct rwInfo;
struct logInfo;
struct recoverInfo;
struct statInfo;

// The per-kind number sources (drivers, connectors, connections, statements,
// results, rows); numbers start at 1 and are unique per kind in the process.
enum class ObjectKind { driver, connector, connection, statement, result, rows };
std::int64_t nextObjectId(ObjectKind kind);

struct filterable {
  std::shared_ptr<dm::filterChain> filterChain;
  std::shared_ptr<dm::rwInfo> rwInfo;
  std::shared_ptr<dm::logInfo> logInfo;
  std::shared_ptr<dm::recoverInfo> recoverInfo;
  std::shared_ptr<dm::statInfo> statInfo;
  std::int64_t objId = -1;  // assigned on first use by the log
  ObjectKind idGenerator = ObjectKind::driver;
};

}  // namespace dm
