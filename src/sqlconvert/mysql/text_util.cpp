/*
 * Small text helpers for the MySQL converter: ASCII lowercasing, stripping and doubling of quotes
 * around identifiers and literals, decoding MySQL string escapes, and turning a byte offset into a
 * line and column for messages. Every function works on bytes, so multi-byte characters are never
 * split or interpreted.
 */
#include "sqlconvert/mysql/text_util.h"

#include <cstring>

#include "sqlconvert/mysql/lexer.h"

namespace sqlconvert::mysql {

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Drops the first and last character without checking that they are backquotes, then collapses
// each doubled backquote to one: "`a``b`" gives "a`b". Input shorter than two characters is
// returned as is.
std::string unquote_ident(std::string_view q) {
  if (q.size() < 2) return std::string(q);
  std::string_view body = q.substr(1, q.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    if (body[i] == '`' && i + 1 < body.size() && body[i + 1] == '`') ++i;
  }
  return out;
}

// Decides whether a name can be written without quotes, using the lexer's is_ident_char on every
// byte.
bool stands_bare(std::string_view name) {
  // A leading digit or "$" makes the name read as a number or not a name.
  if (!name.empty() && ((name[0] >= '0' && name[0] <= '9') || name[0] == '$')) return false;
  for (char c : name) {
    if (!is_ident_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_double_quoted(std::string_view name) {
  return name.size() >= 2 && name.front() == '"' && name.back() == '"';
}

// Wraps text in the given quote and doubles each embedded quote, so it's with quote ' becomes
// 'it''s'; the inverse of unquote_ident and decode_string for that quote.
void append_quoted(std::string& out, std::string_view text, char quote) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
}

// Turns a quoted literal, including its quotes, into its value; the opening character is taken as
// the quote, and input shorter than two characters gives an empty string.
std::string decode_string(std::string_view q) {
  if (q.size() < 2) return {};
  const char quote = q.front();
  std::string_view body = q.substr(1, q.size() - 2);
  // most literals hold neither an escape nor a doubled quote
  if (std::memchr(body.data(), '\\', body.size()) == nullptr &&
      std::memchr(body.data(), quote, body.size()) == nullptr)
    return std::string(body);
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    // copy the run up to the next backslash or quote in one go
    size_t j = i;
    while (j < body.size() && body[j] != '\\' && body[j] != quote) ++j;
    out.append(body.data() + i, j - i);
    if (j == body.size()) break;
    const char c = body[j];
    // A backslash escape consumes two characters: 'a\nb' decodes to a, newline, b, and an unknown
    // escape such as \q yields just q.
    if (c == '\\' && j + 1 < body.size()) {
      const char e = body[j + 1];
      switch (e) {
        case '0': out.push_back('\0'); break;
        case 'b': out.push_back('\b'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'Z': out.push_back('\x1a'); break;
        // \% and \_ keep their backslash so the text still reads as an escaped wildcard if later
        // used in a LIKE pattern.
        case '%':
        case '_':
          out.push_back('\\');
          out.push_back(e);
          break;
        default: out.push_back(e); break;
      }
      i = j + 2;
      continue;
    }
    // a doubled quote stands for one; a lone one (or a trailing backslash) is kept
    out.push_back(c);
    // For 'it''s' the body is it''s; at the first quote the next byte is also a quote, so one
    // quote is written and both are skipped, giving it's.
    i = (c == quote && j + 1 < body.size() && body[j + 1] == quote) ? j + 2 : j + 1;
  }
  return out;
}

std::pair<uint32_t, uint32_t> line_and_column(std::string_view text, uint32_t offset) {
  uint32_t line = 1;
  uint32_t col = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return {line, col};
}

}  // namespace sqlconvert::mysql
