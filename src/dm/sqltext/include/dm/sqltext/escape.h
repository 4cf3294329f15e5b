#pragma once
// Escape processing: the brace escapes of the call-level interface
// convention ({call ..}, {d '..'}, {t ..}, {ts ..}, {fn ..}, {oj ..},
// {escape ..}, {? = call ..}) lose their braces and take DM's words, and the
// configured keywords become quoted upper-case names.
//
// String literals are written back exactly as written, so what the server
// reads as a literal stays that literal whatever its quoting mode.

#include <span>
#include <string>
#include <string_view>

#include "dm/sqltext/lexer.h"
#include "sqldb/result.h"

namespace dm::sqltext {

// `text` rewritten; a text the lexer cannot cut fails with its error.
// `backslashEscape`: the server reads a backslash in a literal as an escape.
// The result is `text` itself when nothing is rewritten, and otherwise the
// contents of `buffer` (which must not hold `text`), whose room a caller
// keeps from statement to statement.
sqldb::Result<std::string_view> escape(Lexer& lexer, std::string_view text,
                                       std::span<const std::string> keywords, bool backslashEscape,
                                       std::string& buffer);
// The same as a string of its own.
sqldb::Result<std::string> escape(Lexer& lexer, std::string_view text,
                                  std::span<const std::string> keywords, bool backslashEscape);

}  // namespace dm::sqltext
