/*
 * Two escaping schemes for text. escape_controls makes control characters visible for display.
 * append_field_escaped backslash-escapes tabs, line breaks, backslashes and NUL in a field, and
 * field_escaped is its by-value wrapper.
 */
#include "sqldb/text_escape.h"

#include <fmt/format.h>

#include <iterator>

namespace sqldb {

std::string escape_controls(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A tab always passes through. A line feed passes only under LineFeeds::keep; otherwise it
    // falls to the \n branch below.
    if (c == '\t' || (c == '\n' && line_feeds == LineFeeds::keep)) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      // Other C0 controls and DEL become \x with two hex digits, so byte 0x1b gives \x1b.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void append_field_escaped(std::string& out, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      default: out += c; break;
    }
  }
}

std::string field_escaped(std::string_view field) {
  std::string out;
  append_field_escaped(out, field);
  return out;
}

}  // namespace sqldb
