// Fuzz target over the text dmsim takes from clients on its way into
// SQLite: the statement rewriter (interval types and long numeric
// literals included), the statement classifier (blocks included), the
// reader of session settings and the mapping
// of DM names to store names. Whatever the bytes, nothing crashes, every
// name maps back to itself, and no store name is one SQLite reserves or
// meets another name's store name under SQLite's case-blind comparison.
//
// Input: the statement text; its first line also serves as the current
// schema and, split at the first NUL byte, as two names to compare.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dmserver/block_text.h"
#include "dmserver/session_setting.h"
#include "dmserver/sql_text.h"
#include "dmserver/store_name.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void checkName(std::string_view name) {
  std::string stored = dmserver::store_name(name);
  check(dmserver::dm_name(stored) == name);
  std::string key = folded(stored);
  check(!key.starts_with("sqlite_") && key != "main" && key != "temp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view first_line = text.substr(0, text.find('\n'));

  dmserver::RewrittenSql r = dmserver::rewrite_for_sqlite(text, first_line);
  check(r.param_count >= 0);
  const dmserver::StatementKind kind = dmserver::statement_kind(text);
  // A block's body lies inside its text; only a block has one.
  auto body = dmserver::block_body(text);
  check(!body || (body->data() >= text.data() && body->size() <= text.size() &&
                  body->data() + body->size() <= text.data() + text.size()));
  check(kind != dmserver::StatementKind::block || body);
  if (auto schema = dmserver::schema_operand(text)) checkName(*schema);
  if (auto setting = dmserver::session_setting(text)) check(setting->format.size() <= 255);

  std::size_t nul = text.find('\0');
  std::string_view a = text.substr(0, nul);
  std::string_view b = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  checkName(a);
  checkName(b);
  if (a != b) check(folded(dmserver::store_name(a)) != folded(dmserver::store_name(b)));
  return 0;
}
