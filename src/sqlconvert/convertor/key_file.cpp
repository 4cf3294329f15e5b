/*
 * Parses a key file into two maps, one for primary and one for unique, keyed by a normalised table
 * name. The lookups hand out lambdas that capture this and search those maps, answering an empty
 * list for a table not in the file. The schema-aware lookups try "SCHEMA.TABLE" first and then the
 * bare table name.
 */
#include "sqlconvert/convertor/key_file.h"

#include <fmt/format.h>

namespace sqlconvert::convertor {

// Strips every leading and trailing double quote and upper-cases ASCII a-z only; "\"user\"", User
// and USER all become USER.
std::string KeyFile::normalise(std::string_view table) {
  while (!table.empty() && table.front() == '"') table.remove_prefix(1);
  while (!table.empty() && table.back() == '"') table.remove_suffix(1);
  std::string out(table);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

sqldb::Result<KeyFile> KeyFile::parse(std::string_view text) {
  KeyFile kf;
  size_t line_no = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line with no newline is still read; line_no counts skipped lines too, so error
    // numbers match the file's own lines.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++line_no;
    // Drops the carriage return of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Splits on every tab, so a trailing tab adds an empty fourth field and the line is refused.
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 3 || fields[0].empty()) {
      return sqldb::fail(
          sqldb::Error(fmt::format("key file line {}: expected 3 tab-separated fields", line_no)));
    }
    std::map<std::string, std::vector<std::string>>* target = nullptr;
    if (fields[1] == "primary") target = &kf.primary_;
    else if (fields[1] == "unique") target = &kf.unique_;
    else
      return sqldb::fail(
          sqldb::Error(fmt::format("key file line {}: expected primary or unique", line_no)));
    // A later line for the same table and kind replaces the earlier line's columns.
    std::vector<std::string> cols;
    std::string_view rest = fields[2];
    // Each comma piece is trimmed of blanks, and empty pieces are dropped: "a, ,b" gives a and b,
    // and an empty third field gives an empty list.
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view c = rest.substr(0, comma);
      while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
      while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
      if (!c.empty()) cols.emplace_back(c);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    (*target)[normalise(fields[0])] = std::move(cols);
  }
  return kf;
}

KeyLookup KeyFile::primary() const {
  // The lambda holds this, not a copy of the map.
  return [this](const std::string& table) -> sqldb::Result<std::vector<std::string>> {
    auto it = primary_.find(normalise(table));
    return it == primary_.end() ? std::vector<std::string>{} : it->second;
  };
}

KeyLookup KeyFile::unique() const {
  return [this](const std::string& table) -> sqldb::Result<std::vector<std::string>> {
    auto it = unique_.find(normalise(table));
    return it == unique_.end() ? std::vector<std::string>{} : it->second;
  };
}

std::vector<std::string> KeyFile::find(const std::map<std::string, std::vector<std::string>>& m,
                                       const std::string& schema, const std::string& table) {
  if (!schema.empty()) {
    // Both parts are normalised separately, so this matches a file entry written "shop.cart"
    // (stored as SHOP.CART).
    auto it = m.find(normalise(schema) + "." + normalise(table));
    if (it != m.end()) return it->second;
  }
  auto it = m.find(normalise(table));
  return it == m.end() ? std::vector<std::string>{} : it->second;
}

SchemaKeyLookup KeyFile::primaryIn() const {
  return [this](const std::string& schema,
                const std::string& table) -> sqldb::Result<std::vector<std::string>> {
    return find(primary_, schema, table);
  };
}

SchemaKeyLookup KeyFile::uniqueIn() const {
  return [this](const std::string& schema,
                const std::string& table) -> sqldb::Result<std::vector<std::string>> {
    return find(unique_, schema, table);
  };
}

}  // namespace sqlconvert::convertor
