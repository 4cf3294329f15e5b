#pragma once
// The translation entry: one DM object translates one MySQL-dialect text
// into DM SQL.
//
// A DM is built per call and discarded afterwards. It needs no connection:
// the key lookups that upsert translation needs are callbacks that the
// owner (a DM connection, or mysql2dm's key file) supplies.
//
// Every statement is accounted for. It is translated; or passed through as
// written when DM has no form for its kind (the server then accepts or
// refuses it); or skipped on purpose when it only sets up a MySQL client
// session (USE, SET NAMES, session variables, LOCK TABLES, DELIMITER); or it
// fails with an error naming the construct that DM cannot express.

#include <cstdint>
#include <functional>
#include <optional>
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

struct TranslateOptions {
  // FOREIGN KEY clauses become DM foreign keys with their ON DELETE / ON
  // UPDATE actions; by default they become plain indexes (with a warning).
  bool keepForeignKeys = false;
};

enum class Outcome : uint8_t { translated, passed_through, skipped, failed };

struct StatementResult {
  Outcome outcome = Outcome::translated;
  std::string text;    // translated: the DM text; passed_through: the source
  std::string source;  // the statement as written
  // Statements to run once every statement of the text has run (foreign
  // keys that may name tables created further on).
  std::string deferred;
  // passed_through / skipped: why; failed: the error
  std::string reason;
  std::optional<sqldb::Error> error;
  uint32_t line = 1;  // line of the statement's first character (of the error, when failed)
  // What the translation changed or left out on the way, one line each.
  std::vector<std::string> warnings;
};

class DM {
 public:
  // Table-only look-ups: a schema named by the statement is not passed on.
  DM(std::string_view text, KeyLookup primaryKeyFunc, KeyLookup uniqueKeyFunc);
  DM(std::string_view text, SchemaKeyLookup primaryKeyFunc, SchemaKeyLookup uniqueKeyFunc)
      : text_(text),
        primaryKeyFunc_(std::move(primaryKeyFunc)),
        uniqueKeyFunc_(std::move(uniqueKeyFunc)) {}

  void setOptions(const TranslateOptions& options) { options_ = options; }

  // Translates every statement of the text, in order; the translations and
  // the passed-through statements are joined by "\n", skipped statements
  // contribute nothing. The first failure fails the whole text: a syntax
  // error (with its position), an error naming a construct DM has no form
  // for, "table %s has no primary key or unique", errors of a key lookup
  // and of the upsert and DDL renderings.
  sqldb::Result<std::string> Exec();

  // Every statement of the text with its outcome; a failure does not stop
  // the statements after it.
  std::vector<StatementResult> ExecEach();

 private:
  // The next statement's result; false at the end of the text.
  bool next(StatementResult* out);

  std::string_view text_;
  SchemaKeyLookup primaryKeyFunc_;
  SchemaKeyLookup uniqueKeyFunc_;
  TranslateOptions options_;
  struct ParserHolder;
  std::shared_ptr<ParserHolder> parser_;
};

}  // namespace sqlconvert::convertor
