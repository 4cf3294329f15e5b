/*
 * Derives the column types of a plain INSERT's markers by rewriting the INSERT as a SELECT of the
 * same table and columns, then asking SQLite for each result column's declared type. column_query
 * accepts only markers numbered in order from 1, so result column i always belongs to marker i.
 * insert_param_types prepares that query, reads the declared types and finalizes the statement.
 */
#include "insert_params.h"

#include <sqlite3.h>

#include <cctype>
#include <optional>
#include <string>

#include "sql_text.h"
#include "sql_tokens.h"

namespace dmserver {
namespace {

// "SELECT <columns> FROM <table>" for the INSERT in `sql`, when every value
// it inserts is the next marker in order.
std::optional<std::string> column_query(std::string_view sql, int param_count) {
  SqlTokens r(sql);
  if (!r.keyword("INSERT") || !r.keyword("INTO")) return std::nullopt;
  auto table = r.name();
  if (!table) return std::nullopt;
  std::string from = sql_identifier(*table);
  if (r.punct('.')) {
    auto inner = r.name();
    if (!inner) return std::nullopt;
    from += ".";
    from += sql_identifier(*inner);
  }
  std::string columns;
  if (r.punct('(')) {
    do {
      auto col = r.name();
      if (!col) return std::nullopt;
      if (!columns.empty()) columns += ", ";
      columns += sql_identifier(*col);
    } while (r.punct(','));
    if (!r.punct(')')) return std::nullopt;
  }
  if (!r.keyword("VALUES") || !r.punct('(')) return std::nullopt;
  int markers = 0;
  do {
    auto n = r.marker();
    // Each marker's number must be one more than the count so far, so markers numbered 1, 3 stop
    // at the second, and a repeated 1 stops as well.
    if (!n || *n != markers + 1) return std::nullopt;
    ++markers;
  } while (r.punct(','));
  std::size_t used = 0;
  // The text must end at the closing parenthesis (end(), then only blanks up to its size). The
  // marker count must equal param_count, or result columns would not line up with markers.
  if (!r.punct(')') || !r.end(&used) || skip_space(sql, used) != sql.size() ||
      markers != param_count) {
    return std::nullopt;
  }
  // With no column list, * yields the table's columns in order; insert_param_types then checks
  // that their count matches the markers.
  return "SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM " + from;
}

}  // namespace

std::vector<ColumnType> insert_param_types(sqlite3* db, std::string_view sqlite_sql,
                                           int param_count) {
  auto query = column_query(sqlite_sql, param_count);
  if (!query) return {};
  sqlite3_stmt* stmt = nullptr;
  std::vector<ColumnType> types;
  // A column count other than param_count leaves types empty: for example, a 3-column table with a
  // 2-marker INSERT and no column list.
  if (sqlite3_prepare_v2(db, query->c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_column_count(stmt) == param_count) {
    for (int i = 0; i < param_count; ++i) {
      const char* decl = sqlite3_column_decltype(stmt, i);
      // One result column without a declared type empties the whole list, so the result is all
      // types or none.
      if (decl == nullptr) {
        types.clear();
        break;
      }
      types.push_back(column_type_from_decl(decl, StorageClass::null));
    }
  }
  // sqlite3_finalize accepts a null statement, so this also runs after a failed prepare.
  sqlite3_finalize(stmt);
  return types;
}

}  // namespace dmserver
