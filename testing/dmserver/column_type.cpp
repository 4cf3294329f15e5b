/*
 * Maps SQLite declared-type text to a DM ColumnType (type code, precision, scale, DM spelling).
 * column_type_from_decl upper-cases and trims the text, splits it into a name with single inner
 * blanks and its numeric arguments, then tests names in a fixed order: integer and floating names,
 * exact_column_type on the whole text, character and binary names, user-defined types, and last
 * substring affinity. An empty declaration, or one that matches none of these, is typed by
 * from_storage from the first value's storage class, where text and null both give VARCHAR.
 */
#include "column_type.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "dm/types/type_code.h"
#include "dmserver/exact_values.h"
#include "dmserver/user_types.h"

namespace dmserver {
namespace {

constexpr std::int32_t kDefaultTextPrec = 8188;
constexpr std::int32_t kLobPrec = 2147483647;

// Upper-cases first, then strips trailing and leading white space; inner blanks stay for
// split_decl to collapse. An all-blank input gives an empty string, which the caller takes as an
// expression column.
std::string upper_trimmed(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  std::size_t start = 0;
  while (start < out.size() && std::isspace(static_cast<unsigned char>(out[start]))) ++start;
  return out.substr(start);
}

// Splits "NAME (a, b)" into the name (inner blanks collapsed) and its
// numeric arguments; arguments that are not numbers are left out.
void split_decl(const std::string& decl, std::string& name, std::vector<std::int32_t>& args) {
  // With no "(" the npos length makes substr take the whole text as the name and no arguments are
  // read.
  std::size_t paren = decl.find('(');
  std::string head = decl.substr(0, paren);
  bool blank = false;
  for (char c : head) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank only marks a separator once a word has been seen, so leading blanks add nothing
      // and a run of blanks becomes one space: "DOUBLE   PRECISION" gives "DOUBLE PRECISION". A
      // blank just before "(" is dropped, because no character follows it in the head.
      blank = !name.empty();
      continue;
    }
    if (blank) name.push_back(' ');
    blank = false;
    name.push_back(c);
  }
  if (paren == std::string::npos) return;
  std::size_t i = paren + 1;
  while (i < decl.size() && decl[i] != ')') {
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == ',')) ++i;
    std::int32_t v = 0;
    // from_chars accepts an optional minus sign and fails on a value outside int32, so such an
    // argument is skipped, not clamped.
    auto [p, ec] = std::from_chars(decl.data() + i, decl.data() + decl.size(), v);
    // Example "VARCHAR(10 CHAR)": 10 is read, the blank is skipped, "CHAR" fails to parse and is
    // passed over up to ")", leaving args {10}. "DECIMAL(10,2)" gives {10, 2}.
    if (ec == std::errc()) {
      args.push_back(v);
      i = static_cast<std::size_t>(p - decl.data());
    } else {
      while (i < decl.size() && decl[i] != ',' && decl[i] != ')') ++i;
    }
  }
}

// A starts-with test: rfind anchored at position 0 only matches at the front, so "VARCHAR2" passes
// for the prefix "VARCHAR".
bool has_prefix(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

ColumnType text_type(std::int32_t code, std::int32_t prec, std::string name) {
  // Only CHAR values are padded to their precision; VARCHAR and the text fallbacks are not.
  return ColumnType{code, prec, 0, std::move(name), code == dm::types::CHAR};
}

// Text and null both fall through to VARCHAR with the default precision, so an expression column
// with no rows is VARCHAR.
ColumnType from_storage(StorageClass first) {
  switch (first) {
    case StorageClass::integer: return {dm::types::BIGINT, 8, 0, "BIGINT", false};
    case StorageClass::real: return {dm::types::DOUBLE, 8, 0, "DOUBLE", false};
    case StorageClass::blob: return {dm::types::VARBINARY, kDefaultTextPrec, 0, "VARBINARY", false};
    case StorageClass::text:
    case StorageClass::null: break;
  }
  return text_type(dm::types::VARCHAR, kDefaultTextPrec, "VARCHAR");
}

}  // namespace

ColumnType column_type_from_decl(std::string_view decl_text, StorageClass first) {
  std::string decl = upper_trimmed(decl_text);
  if (decl.empty()) return from_storage(first);
  std::string name;
  std::vector<std::int32_t> args;
  split_decl(decl, name, args);
  // Returns argument i when the declaration gave it, else the default: "CHAR" alone gets precision
  // 1, "CHAR(10)" gets 10.
  auto arg = [&](std::size_t i, std::int32_t dflt) { return i < args.size() ? args[i] : dflt; };

  if (name == "TINYINT") return {dm::types::TINYINT, 1, 0, "TINYINT", false};
  if (name == "SMALLINT") return {dm::types::SMALLINT, 2, 0, "SMALLINT", false};
  if (name == "INT" || name == "INTEGER" || name == "MEDIUMINT" || name == "PLS_INTEGER")
    return {dm::types::INT, 4, 0, "INT", false};
  if (name == "BIGINT") return {dm::types::BIGINT, 8, 0, "BIGINT", false};
  if (name == "BIT") return {dm::types::BIT, 1, 0, "BIT", false};
  if (name == "BOOLEAN" || name == "BOOL") return {dm::types::BIT, 1, 0, "BOOLEAN", false};
  if (name == "REAL") return {dm::types::REAL, 4, 0, "REAL", false};
  if (name == "DOUBLE" || name == "DOUBLE PRECISION" || name == "FLOAT")
    return {dm::types::DOUBLE, 8, 0, "DOUBLE", false};
  // Gets the whole upper-cased text, arguments included, not just the name, and is tried before
  // the character and binary names.
  if (auto exact = exact_column_type(decl)) return *exact;
  if (name == "CHAR" || name == "CHARACTER" || name == "NCHAR")
    return text_type(dm::types::CHAR, arg(0, 1), "CHAR");
  // The prefix test covers spellings such as "VARCHAR2(20)", which gives VARCHAR with precision
  // 20.
  if (has_prefix(name, "VARCHAR") || name == "CHARACTER VARYING" || name == "NVARCHAR")
    return text_type(dm::types::VARCHAR, arg(0, kDefaultTextPrec), "VARCHAR");
  if (name == "BLOB") return {dm::types::BLOB, kLobPrec, 0, "BLOB", false};
  if (name == "CLOB") return {dm::types::CLOB, kLobPrec, 0, "CLOB", false};
  if (name == "TEXT" || name == "LONGVARCHAR" || name == "STRING")
    return text_type(dm::types::VARCHAR, kDefaultTextPrec, "VARCHAR");
  if (name == "BINARY") return {dm::types::BINARY, arg(0, 1), 0, "BINARY", false};
  if (name == "VARBINARY" || name == "RAW" || name == "LONGVARBINARY" || name == "IMAGE")
    return {dm::types::VARBINARY, arg(0, kDefaultTextPrec), 0, "VARBINARY", false};
  // User-defined types are looked up only after every built-in name, so a built-in name always
  // keeps its built-in type; their precision and scale are 0.
  if (auto user = find_user_type(name)) {
    return {user->code, 0, 0, user->name, false, std::move(user->description)};
  }
  // SQLite's affinity rules for anything else.
  if (name.find("INT") != std::string::npos) return {dm::types::BIGINT, 8, 0, "BIGINT", false};
  if (name.find("CHAR") != std::string::npos || name.find("TEXT") != std::string::npos)
    return text_type(dm::types::VARCHAR, kDefaultTextPrec, "VARCHAR");
  if (name.find("DOUB") != std::string::npos || name.find("FLOA") != std::string::npos)
    return {dm::types::DOUBLE, 8, 0, "DOUBLE", false};
  // A name matching nothing, such as "JSON", is typed like an undeclared column from its first
  // value.
  return from_storage(first);
}

}  // namespace dmserver
