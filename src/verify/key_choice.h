#pragma once
// The key a content check walks both sides by: the table's primary key,
// else its first unique key (by index name) whose columns are all NOT NULL,
// from DM's catalogue. A unique key over a nullable column is no key: it
// lets several rows hold NULL there, and the two servers order NULL apart.

#include <set>
#include <string>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"
#include "verify/table_check.h"

namespace verify {

struct UniqueKey {
  std::string name;
  std::vector<std::string> columns;  // in key order
};

// The key's columns from what the catalogue told; empty: no usable key.
// `unique` in the order to try them; `not_null` names the NOT NULL columns.
std::vector<std::string> choose_key(const std::vector<std::string>& primary,
                                    const std::vector<UniqueKey>& unique,
                                    const std::set<std::string>& not_null);

// The key of `t`, its names as DM's catalogue holds them.
sqldb::Result<std::vector<std::string>> dm_key(const sqldb::Context& ctx, const sqldb::DB& dm,
                                               const TableRef& t);

}  // namespace verify
