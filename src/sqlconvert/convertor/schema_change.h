#pragma once
// Schema changes other than CREATE TABLE: ALTER TABLE, CREATE and DROP
// INDEX, CREATE and DROP VIEW, RENAME TABLE, TRUNCATE. Each becomes one or
// more DM statements, one a line, each ending in ";" (a block in "/").
// The empty text means the statement asks for nothing DM keeps (ALTER TABLE
// ... DISABLE KEYS); a warning then says why. A clause DM has no form for
// fails the statement with an error naming it.

#include <string>

#include "sqldb/result.h"
#include "sqlconvert/mysql/ddl.h"
#include "translation_context.h"

namespace sqlconvert::convertor {

sqldb::Result<std::string> translateAlterTable(mysql::AlterTable& alter,
                                               const TranslationContext& ctx);
sqldb::Result<std::string> translateCreateIndex(mysql::CreateIndex& create,
                                                const TranslationContext& ctx);
sqldb::Result<std::string> translateDropIndex(const mysql::DropIndex& drop,
                                              const TranslationContext& ctx);
sqldb::Result<std::string> translateCreateView(mysql::CreateView& view,
                                               const TranslationContext& ctx);
std::string translateDropView(const mysql::DropView& drop);
sqldb::Result<std::string> translateRenameTable(const mysql::RenameTable& rename,
                                                const TranslationContext& ctx);
std::string translateTruncate(const mysql::Truncate& truncate);

// The anonymous block that runs `statement` and ignores its failure (DROP
// ... IF EXISTS), ended by a "/" line.
std::string ignoreFailureBlock(std::string_view statement);

}  // namespace sqlconvert::convertor
