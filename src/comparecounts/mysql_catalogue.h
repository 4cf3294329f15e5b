#pragma once
// MySQL's own list of a schema's tables, read at most once per schema and
// only when a run needs it: for a DM table whose lower-case name MySQL does
// not have, and for the tables that only MySQL has.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"

namespace comparecounts {

struct MySqlTable {
  std::string name;
  bool base = true;  // false for a view
};
using MySqlTables = std::vector<MySqlTable>;

// Safe to use from several threads; one reader at a time per schema.
class MySqlCatalogue {
 public:
  explicit MySqlCatalogue(const sqldb::DB& mysql) : mysql_(mysql) {}

  // The tables and views of `schema` (the user's form). A failed read is
  // not kept: the next call tries again.
  sqldb::Result<std::shared_ptr<const MySqlTables>> tables(const sqldb::Context& ctx,
                                                           const std::string& schema);

 private:
  const sqldb::DB& mysql_;
  std::mutex mu_;  // held while a schema is read, so it is read once
  std::unordered_map<std::string, std::shared_ptr<const MySqlTables>> read_;  // guarded by mu_
};

// The MySQL name that DM table `dm_table` is counted under: its lower-case
// form when MySQL has that name, else the one name equal to it ignoring
// case; nullopt when there is none. Several such names are an error that
// names them.
sqldb::Result<std::optional<std::string>> mysql_counterpart(const MySqlTables& tables,
                                                            std::string_view dm_table);

}  // namespace comparecounts
