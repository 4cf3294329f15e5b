#pragma once
// The row-count comparison of one or more schemas between DM and MySQL.
//
// DM is the reference side: the tables come from DM's catalogue only. On DM
// the owner is the schema in upper case and each table name is used as the
// catalogue returns it; on MySQL the schema keeps the user's form and the
// table name is the DM name in lower case. Every statement runs under the
// one Context; nothing is retried and no partial result is returned.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sqldb/context.h"
#include "sqldb/db.h"
#include "sqldb/result.h"

namespace comparecounts {

// One compared table.
struct Result {
  std::string Schema;  // as the user typed it
  std::string Table;   // as DM's catalogue returns it
  std::int64_t DMCount = 0;
  std::int64_t MySQLCount = 0;
  bool operator==(const Result&) const = default;
};

// Compares every base table of each schema, schemas in the given order and
// tables in ascending byte order of their DM names; logs progress. A DM
// table whose lower-case name MySQL lacks is counted under the one MySQL
// name equal to it ignoring case, when there is exactly one (see
// compare_run.h for the comparison with options).
sqldb::Result<std::vector<Result>> CompareSchemas(const sqldb::Context& ctx, const sqldb::DB& dm,
                                                  const sqldb::DB& mysql,
                                                  std::span<const std::string> schemas);

// The base tables of one DM owner (already upper case): the catalogue's
// tables minus the names (compared in upper case) of the owner's views. When
// the view listing itself fails, the tables are returned unfiltered.
sqldb::Result<std::vector<std::string>> listDMBaseTables(const sqldb::Context& ctx,
                                                         const sqldb::DB& dm,
                                                         const std::string& owner);

sqldb::Result<std::int64_t> countDM(const sqldb::Context& ctx, const sqldb::DB& dm,
                                    const std::string& owner, const std::string& table);
sqldb::Result<std::int64_t> countMySQL(const sqldb::Context& ctx, const sqldb::DB& mysql,
                                       const std::string& schema, const std::string& table);
// The count of MySQL table `table` exactly as named (no case conversion).
sqldb::Result<std::int64_t> countMySQLExact(const sqldb::Context& ctx, const sqldb::DB& mysql,
                                            const std::string& schema, const std::string& table);

// "name" with inner double quotes doubled; `name` with inner back-quotes doubled.
std::string quote_dm_identifier(std::string_view name);
std::string quote_mysql_identifier(std::string_view name);

// ASCII case mapping used for every name comparison and conversion.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace comparecounts
