#pragma once
// The translation entry: one DM object translates one MySQL-dialect text
// into DM SQL.
//
// A DM is built per call and discarded afterwards. It needs no connection:
// the key lookups that upsert translation needs are callbacks that the
// owner (a DM connection, or mysql2dm's key file) supplies.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"

namespace sqlconvert::convertor {

// Table name (as left by the quoting of reserved words) to its key columns.
using KeyLookup = std::function<sqldb::Result<std::vector<std::string>>(const std::string& table)>;
// The same with the schema the statement names ("" when it names none: the
// session's schema applies), so `INSERT INTO shop.cart` finds shop's keys.
using SchemaKeyLookup = std::function<sqldb::Result<std::vector<std::string>>(
    const std::string& schema, const std::string& table)>;

// "unsupported ALTER operation type"
const sqldb::Error& ErrUnsupportedAlterOperation();

class DM {
 public:
  // Table-only look-ups: a schema named by the statement is not passed on.
  DM(std::string_view text, KeyLookup primaryKeyFunc, KeyLookup uniqueKeyFunc);
  DM(std::string_view text, SchemaKeyLookup primaryKeyFunc, SchemaKeyLookup uniqueKeyFunc)
      : text_(text),
        primaryKeyFunc_(std::move(primaryKeyFunc)),
        uniqueKeyFunc_(std::move(uniqueKeyFunc)) {}

  // Translates every statement of the text, in order; the translations are
  // joined by "\n". Statements of kinds that need no translation (SET, USE,
  // TRUNCATE, ...) and SHOW other than SHOW TABLES contribute nothing, so an
  // empty text or a text of such statements gives the empty text. Errors: a
  // syntax error (with its position), ErrUnsupportedAlterOperation for ALTER
  // TABLE and CREATE INDEX, "table %s has no primary key or unique", errors
  // of a key lookup and of the upsert and DDL renderings.
  sqldb::Result<std::string> Exec();

 private:
  std::string_view text_;
  SchemaKeyLookup primaryKeyFunc_;
  SchemaKeyLookup uniqueKeyFunc_;
};

}  // namespace sqlconvert::convertor
