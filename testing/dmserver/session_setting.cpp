/*
 * Parses a single "ALTER SESSION SET name = 'value'" statement into a SessionSetting. word_at and
 * literal_at advance a shared position over the text, skipping blanks and comments with
 * skip_space, and session_setting calls them in statement order. The setting name then selects
 * either the date-language type or one of the format types in kFormats. Every mismatch returns a
 * ServerError: kSyntax for malformed text and kGeneral for an unsupported setting or value.
 */
#include "dmserver/session_setting.h"

#include <cctype>

#include "dm/session/sql_type.h"
#include "dmserver/sql_text.h"

namespace dmserver {
namespace {

namespace ds = dm::session;

// Pairs a setting name with the statement type the answer carries.
struct Named {
  std::string_view name;
  std::int16_t sql_type;
};
constexpr Named kFormats[] = {
    {"NLS_DATE_FORMAT", ds::kSqlFormatDate},
    {"NLS_TIME_FORMAT", ds::kSqlFormatTime},
    {"NLS_TIMESTAMP_FORMAT", ds::kSqlFormatTimestamp},
    {"NLS_TIMESTAMP_TZ_FORMAT", ds::kSqlFormatTimestampTZ},
    {"NLS_TIME_TZ_FORMAT", ds::kSqlFormatTimeTZ},
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The word at `i` (letters, digits, "_"), upper case; empty when none.
std::string word_at(std::string_view s, std::size_t& i) {
  // For example, "  alter session" from 0 gives "ALTER" and leaves i at 7. When no word character
  // follows the blanks, the result is empty and i stops at the first non-blank.
  i = skip_space(s, i);
  std::size_t e = i;
  while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
  std::string w = upper(s.substr(i, e - i));
  i = e;
  return w;
}

// The string literal at `i`, quotes undone; none when there is none.
std::optional<std::string> literal_at(std::string_view s, std::size_t& i) {
  // A doubled quote stands for one quote, so 'it''s' yields it's and i lands just past the closing
  // quote. An unterminated literal yields none.
  i = skip_space(s, i);
  if (i >= s.size() || s[i] != '\'') return std::nullopt;
  std::string out;
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != '\'') {
      out.push_back(s[j]);
    } else if (j + 1 < s.size() && s[j + 1] == '\'') {
      out.push_back('\'');
      ++j;
    } else {
      i = j + 1;
      return out;
    }
  }
  return std::nullopt;
}

std::unexpected<ServerError> syntax(std::string what) {
  return server_fail(errc::kSyntax, "语法分析出错: " + std::move(what));
}

}  // namespace

SimResult<SessionSetting> session_setting(std::string_view sql) {
  std::size_t i = 0;
  // The three keywords must come in this order; blanks and comments between them are skipped.
  for (std::string_view kw : {"ALTER", "SESSION", "SET"}) {
    if (word_at(sql, i) != kw) return syntax("ALTER SESSION SET expected");
  }
  // The name may be empty, as in "ALTER SESSION SET = 'x'". It then matches no setting and ends in
  // the general failure below.
  const std::string name = word_at(sql, i);
  i = skip_space(sql, i);
  if (i >= sql.size() || sql[i] != '=') return syntax("= expected after " + name);
  // ++i steps past the "=" before the literal is read.
  auto value = literal_at(sql, ++i);
  if (!value) return syntax("a quoted value expected for " + name);
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == ';')) ++i;
  // Only blanks and semicolons may follow the value. Comments are not skipped here, so a trailing
  // "-- note" fails.
  if (i != sql.size()) return syntax("unexpected text after the value of " + name);

  SessionSetting out;
  if (name == "NLS_DATE_LANGUAGE") {
    const std::string lang = upper(*value);
    out.sql_type = ds::kSqlDateLanguage;
    // The language value is compared in upper case, so 'american' gives language 1.
    if (lang == "ENGLISH" || lang == "AMERICAN") {
      out.language = 1;
    } else if (lang == "SIMPLIFIED CHINESE" || lang == "CHINESE") {
      out.language = 0;
    } else {
      return server_fail(errc::kGeneral, "无效的日期语言: " + *value);
    }
    return out;
  }
  for (const Named& f : kFormats) {
    if (name != f.name) continue;
    // The answer carries the format with a one-byte length.
    if (value->empty() || value->size() > 255)
      return server_fail(errc::kGeneral, "无效的日期格式: " + *value);
    // The format is kept exactly as written, neither upper-cased nor checked beyond its length of
    // 1 to 255 bytes.
    out.sql_type = f.sql_type;
    out.format = std::move(*value);
    return out;
  }
  return server_fail(errc::kGeneral, "dmsim does not take the session setting " + name);
}

}  // namespace dmserver
