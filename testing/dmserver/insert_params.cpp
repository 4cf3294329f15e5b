#include "insert_params.h"

#include <sqlite3.h>

#include <cctype>
#include <optional>
#include <string>

#include "sql_text.h"

namespace dmserver {
namespace {

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// Reads the statement text token by token, skipping blanks and comments.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool keyword(std::string_view word) {
    std::size_t i = skip_space(s_, at_);
    if (s_.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(s_[i + k])) != word[k]) return false;
    if (i + word.size() < s_.size() && ident_char(s_[i + word.size()])) return false;
    at_ = i + word.size();
    return true;
  }

  bool punct(char c) {
    std::size_t i = skip_space(s_, at_);
    if (i >= s_.size() || s_[i] != c) return false;
    at_ = i + 1;
    return true;
  }

  // A bare or double-quoted name, as written.
  std::optional<std::string_view> name() {
    std::size_t i = skip_space(s_, at_);
    std::size_t end = i;
    if (end < s_.size() && s_[end] == '"') {
      for (++end;; end += 2) {
        end = s_.find('"', end);
        if (end == std::string_view::npos) return std::nullopt;
        if (end + 1 >= s_.size() || s_[end + 1] != '"') break;
      }
      ++end;
    } else {
      while (end < s_.size() && ident_char(s_[end])) ++end;
      if (end == i) return std::nullopt;
    }
    at_ = end;
    return s_.substr(i, end - i);
  }

  // The marker "?N".
  std::optional<int> marker() {
    std::size_t i = skip_space(s_, at_);
    if (i >= s_.size() || s_[i] != '?') return std::nullopt;
    int n = 0;
    std::size_t end = i + 1;
    for (; end < s_.size() && std::isdigit(static_cast<unsigned char>(s_[end])) != 0; ++end) {
      if (n > 100000) return std::nullopt;
      n = n * 10 + (s_[end] - '0');
    }
    if (end == i + 1) return std::nullopt;
    at_ = end;
    return n;
  }

  bool at_end() {
    while (punct(';')) {
    }
    return skip_space(s_, at_) == s_.size();
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

// "SELECT <columns> FROM <table>" for the INSERT in `sql`, when every value
// it inserts is the next marker in order.
std::optional<std::string> column_query(std::string_view sql, int param_count) {
  Reader r(sql);
  if (!r.keyword("INSERT") || !r.keyword("INTO")) return std::nullopt;
  auto table = r.name();
  if (!table) return std::nullopt;
  std::string from(*table);
  if (r.punct('.')) {
    auto inner = r.name();
    if (!inner) return std::nullopt;
    from += ".";
    from += *inner;
  }
  std::string columns;
  if (r.punct('(')) {
    do {
      auto col = r.name();
      if (!col) return std::nullopt;
      if (!columns.empty()) columns += ", ";
      columns += *col;
    } while (r.punct(','));
    if (!r.punct(')')) return std::nullopt;
  }
  if (!r.keyword("VALUES") || !r.punct('(')) return std::nullopt;
  int markers = 0;
  do {
    auto n = r.marker();
    if (!n || *n != markers + 1) return std::nullopt;
    ++markers;
  } while (r.punct(','));
  if (!r.punct(')') || !r.at_end() || markers != param_count) return std::nullopt;
  return "SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM " + from;
}

}  // namespace

std::vector<ColumnType> insert_param_types(sqlite3* db, std::string_view sqlite_sql,
                                           int param_count) {
  auto query = column_query(sqlite_sql, param_count);
  if (!query) return {};
  sqlite3_stmt* stmt = nullptr;
  std::vector<ColumnType> types;
  if (sqlite3_prepare_v2(db, query->c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_column_count(stmt) == param_count) {
    for (int i = 0; i < param_count; ++i) {
      const char* decl = sqlite3_column_decltype(stmt, i);
      if (decl == nullptr) {
        types.clear();
        break;
      }
      types.push_back(column_type_from_decl(decl, StorageClass::null));
    }
  }
  sqlite3_finalize(stmt);
  return types;
}

}  // namespace dmserver
