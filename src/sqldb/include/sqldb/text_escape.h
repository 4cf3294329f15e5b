#pragma once
// Escaping of texts that come from elsewhere (a server's messages, catalogue
// names, command-line arguments) before they reach a terminal, a log or a
// tab-separated report, so that they cannot move the cursor, recolour the
// screen or start a line of their own.

#include <string>
#include <string_view>

namespace sqldb {

enum class LineFeeds { keep, escape };

// `text` with every control character written as an escape: a carriage
// return as "\r", a line feed as "\n" unless kept, any other C0 byte, DEL
// and the C1 characters (UTF-8 C2 80..C2 9F) as "\xNN" or "\u00NN". Tabs
// and all other bytes pass unchanged, so a text without control characters
// is returned as it was.
std::string escape_controls(std::string_view text, LineFeeds line_feeds);

// Appends `field` to `out` as one field of a tab-separated line: a tab, line
// feed, carriage return, backslash or NUL byte inside it as "\t", "\n",
// "\r", "\\" or "\0" (the form `mysql --batch` uses). Every other byte passes
// unchanged.
void append_field_escaped(std::string& out, std::string_view field);

// append_field_escaped() into a new string.
std::string field_escaped(std::string_view field);

}  // namespace sqldb
