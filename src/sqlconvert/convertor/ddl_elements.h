#pragma once
// DDL translation: a MySQL CREATE TABLE becomes a script of DM statements
// (the table, its indexes, the table comment, one ON UPDATE trigger, column
// comments) separated by "-- split line" lines, blocks closed by a "/"
// line; DROP TABLE IF EXISTS becomes an anonymous block that ignores a
// missing table, a plain DROP TABLE a "DROP TABLE" statement. Each element
// owns its statement and renders when the whole text has been read.
//
// Errors of Format: "syntax error" (no column list), "the mysql column type
// '%v' mapping was not found", "invalid length val: %v %v".

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/convertor/container.h"
#include "sqlconvert/mysql/ddl.h"
#include "translation_context.h"

namespace sqlconvert::convertor {

std::unique_ptr<Element> newDmdbCreateTable(std::unique_ptr<mysql::CreateTable> stmt,
                                            const TranslationContext& ctx);
std::unique_ptr<Element> newDmdbDropTableIfExists(std::unique_ptr<mysql::DropTable> stmt);

// Table options "key=value" separated by blanks outside quotes; values lose
// their surrounding double and then single quotes. A later key wins.
struct TableOptions {
  std::map<std::string, std::string> options;
};
TableOptions parseMysqlTableOptions(std::string_view text);

// "pk_[schema_]table_col1_col2"; 128 characters or more are cut to 80 with
// characters 50..79 replaced by 20 random digits and capitals.
std::string buildPKName(std::string_view schema, std::string_view tableName,
                        const std::vector<std::string>& columns);
// prefix + "[schema_]table_name".
std::string buildIdxName(std::string_view prefix, std::string_view schema,
                         std::string_view tableName, std::string_view indexName);
// `size` characters drawn from the first `max` of "0-9A-Z a-z-*" (seed 0:
// the clock). Re-seeds the process-wide generator.
std::string randomString(size_t size, size_t max, uint64_t seed);

// The DM type of a column plus what follows it ("varchar2(300)",
// "varchar2(64) CHECK(\"type\" IN ('a', 'b'))"). `quotedName` is the
// column's name as written in DM.
// A varchar too long for DM's varchar2 becomes text, and *widened is set.
sqldb::Result<std::string> formatColumnType(const mysql::ColumnType& type,
                                            std::string_view quotedName, bool* widened = nullptr);

// A column as it stands in a DM column list or ALTER TABLE: "name type
// [IDENTITY(..)] [NOT NULL] [DEFAULT x] [CHECK (..)]". Fails on a generated
// column; a zero date default is left out with a warning.
sqldb::Result<std::string> renderColumnDefinition(mysql::ColumnDef& def,
                                                  const TranslationContext& ctx,
                                                  std::string_view tableName);

// The statements that create the given keys and indexes on an existing
// table, one a line, named as CREATE TABLE names them.
sqldb::Result<std::string> renderIndexes(const TranslationContext& ctx, const std::string& schema,
                                         const std::string& tableName,
                                         const std::vector<mysql::IndexDef*>& defs);

// The trigger that stands in for ON UPDATE CURRENT_TIMESTAMP: before each
// update it sets `columns` to SYSTIMESTAMP (the text ends at "END;", its "/"
// line is the caller's). CREATE TABLE names it after the table (an empty
// `column`), ALTER TABLE after the table and the column, so that it does
// not replace the trigger of the table's other ON UPDATE columns.
std::string onUpdateTriggerName(std::string_view schema, std::string_view tableName,
                                std::string_view column);
std::string onUpdateTrigger(std::string_view name, std::string_view schema,
                            std::string_view tableName,
                            const std::vector<const mysql::ColumnDef*>& columns);

// Resets the once-per-process "CONSTRAINT ensure_json" flag (tests only).
void resetJsonConstraintForTest();

}  // namespace sqlconvert::convertor
