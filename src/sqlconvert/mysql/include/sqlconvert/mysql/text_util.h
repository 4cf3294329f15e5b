#pragma once
// Small text helpers of the MySQL-dialect parser and printer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace sqlconvert::mysql {

// ASCII lower case.
std::string to_lower(std::string_view s);

// `a``b` -> a`b
std::string unquote_ident(std::string_view quoted);

// DM's delimited names. A name "stands bare" when every byte is a name
// character (letters, digits, _, $, and any byte of a multi-byte character);
// anything else (a blank, a dash, a dot, a leading digit or "$") must be
// delimited, or the name reads as something else. A name already in double quotes is taken as
// delimited.
bool stands_bare(std::string_view name);
bool is_double_quoted(std::string_view name);

// Appends `text` between two `quote` characters, every `quote` inside
// doubled: "a""b" for names in DM, `a``b` in MySQL, 'it''s' for literals.
void append_quoted(std::string& out, std::string_view text, char quote);
inline void append_double_quoted(std::string& out, std::string_view name) {
  append_quoted(out, name, '"');
}
inline std::string single_quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text, '\'');
  return out;
}

// Decodes a quoted string literal as MySQL reads it: backslash escapes
// (\0 \' \" \b \n \r \t \Z \\; \% and \_ keep their backslash; any other
// escaped character stands for itself) and doubled quotes.
std::string decode_string(std::string_view quoted);

// 1-based line and byte column of `offset` in `text`.
std::pair<uint32_t, uint32_t> line_and_column(std::string_view text, uint32_t offset);

}  // namespace sqlconvert::mysql
