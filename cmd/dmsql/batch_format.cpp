#include "dmsql/batch_format.h"

#include <fmt/format.h>

#include "sqldb/text_escape.h"
#include "sqldb/convert.h"

namespace dmsql {

void append_value(std::string& line, const sqldb::Value& value) {
  if (sqldb::is_null(value)) {
    line += "NULL";
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    sqldb::append_field_escaped(line, *text);
  } else if (const auto* bytes = std::get_if<sqldb::Bytes>(&value)) {
    // A BLOB or binary value as hexadecimal digits after "0x", so that it
    // survives the terminal; nothing for an empty value (an empty CLOB
    // arrives as an empty byte string and must read as empty text).
    if (!bytes->empty()) {
      line += "0x";
      for (std::uint8_t b : *bytes) fmt::format_to(std::back_inserter(line), "{:02X}", b);
    }
  } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
    fmt::format_to(std::back_inserter(line), "{}", *n);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    line += *b ? '1' : '0';
  } else {
    sqldb::append_field_escaped(line, sqldb::value_text(value));
  }
}

void format_header(std::string& line, std::span<const std::string> columns) {
  line.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    sqldb::append_field_escaped(line, columns[i]);
  }
  line += '\n';
}

void format_row(std::string& line, std::span<const sqldb::Value> row) {
  line.clear();
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += '\t';
    append_value(line, row[i]);
  }
  line += '\n';
}

}  // namespace dmsql
