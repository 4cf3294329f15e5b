/*
 * Converts between DM names and their store names and exposes the reverse conversion to SQL as
 * DM_NAME. store_name escapes with "~", so "main" becomes "~_~m~a~i~n" and "Ab~" becomes "A~b~~".
 * dm_name undoes those sequences wherever they occur in a text.
 */
#include "store_name.h"

#include <sqlite3.h>

namespace dmserver {
namespace {

constexpr char kEscape = '~';

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

bool reserved_in_sqlite(std::string_view name) {
  // Compared without regard to ASCII case, as SQLite treats these names.
  return equals_ignoring_case(name, "main") || equals_ignoring_case(name, "temp") ||
         equals_ignoring_case(name.substr(0, 7), "sqlite_");
}

void dm_name_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Returning without setting a result leaves SQLite's default result, NULL.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;  // NULL in, NULL out
  const unsigned char* text = sqlite3_value_text(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  std::string out = dm_name(std::string_view(reinterpret_cast<const char*>(text), n));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `out` is destroyed on
  // return.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::string store_name(std::string_view dm) {
  std::string out;
  out.reserve(dm.size() + 2);
  if (reserved_in_sqlite(dm)) {
    out.push_back(kEscape);
    out.push_back('_');
  }
  for (char c : dm) {
    if (c == kEscape || (c >= 'a' && c <= 'z')) out.push_back(kEscape);
    out.push_back(c);
  }
  return out;
}

std::string dm_name(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    char c = stored[i];
    // A "~" at the very end, or one before a character the escape never follows with, is kept as
    // written, so text that is not a store name survives.
    if (c != kEscape || i + 1 == stored.size()) {
      out.push_back(c);
      continue;
    }
    char next = stored[i + 1];
    if (next == kEscape || (next >= 'a' && next <= 'z')) {
      out.push_back(next);
      ++i;
    } else if (next == '_') {
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool register_dm_name_function(sqlite3* db) {
  return sqlite3_create_function_v2(db, "DM_NAME", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    dm_name_function, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace dmserver
