#pragma once
// Statements the parser keeps by kind only (SET, USE, CALL, CREATE
// PROCEDURE, ...) and SHOW: which are skipped on purpose, which go to the
// server as written, and the DM form of SHOW TABLES.

#include <optional>
#include <string>

#include "sqldb/result.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/mysql/ddl.h"
#include "translation_context.h"

namespace sqlconvert::convertor {

struct Disposition {
  Outcome outcome;     // skipped or passed_through
  std::string reason;  // what it is and why
};

// Skipped: what only sets up a MySQL client session (USE, SET NAMES, SET of
// MySQL session variables and the dump idiom that saves them, LOCK/UNLOCK
// TABLES, DELIMITER and other client commands). Everything else is passed
// through as written.
Disposition classifyOther(const mysql::OtherStmt& statement);

// SHOW TABLES [FROM db] [LIKE 'p'] as a catalog query; other SHOW forms
// have no DM form (nullopt). WHERE is refused.
sqldb::Result<std::optional<std::string>> translateShow(const mysql::Show& show,
                                                        const TranslationContext& ctx);

}  // namespace sqlconvert::convertor
