/*
 * Rewrites backslash-escaped string literals into standard form in one left-to-right scan. Quoted
 * names and comments are copied as they stand, and each literal is decoded into its content, then
 * written back with its quotes doubled.
 */
#include "dmserver/literal_mode.h"

namespace dmserver {
namespace {

// Maps the character after a backslash to what it stands for; any other character, a quote or
// backslash included, stands for itself.
char unescaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '0': return '\0';
    default: return c;
  }
}

}  // namespace

std::string standard_literals(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    std::size_t end = i + 1;
    // Quoted names and comments are copied whole, so a quote inside them never starts a literal.
    if (c == '"') {
      end = s.find('"', i + 1);
      end = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.substr(i, 2) == "--") {
      end = s.find('\n', i);
      if (end == std::string_view::npos) end = s.size();
    } else if (s.substr(i, 2) == "/*") {
      end = s.find("*/", i + 2);
      end = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '\'') {
      std::string content;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        // The backslash test comes before the quote tests, so \' becomes content rather than the
        // literal's end. A backslash in the last position falls through and is kept.
        if (s[j] == '\\' && j + 1 < s.size()) {
          content.push_back(unescaped(s[j + 1]));
          j += 2;
        } else if (s[j] == '\'' && j + 1 < s.size() && s[j + 1] == '\'') {
          content.push_back('\'');
          j += 2;
        } else if (s[j] == '\'') {
          closed = true;
          ++j;
          break;
        } else {
          content.push_back(s[j++]);
        }
      }
      // For an unterminated literal, everything from its opening quote is copied unchanged and the
      // scan stops.
      if (!closed) {
        out.append(s.substr(i));
        return out;
      }
      out.push_back('\'');
      // Each quote of the decoded content is doubled again, so 'it\'s' comes out as 'it''s'.
      for (char ch : content) {
        out.push_back(ch);
        if (ch == '\'') out.push_back('\'');
      }
      out.push_back('\'');
      i = j;
      continue;
    }
    out.append(s.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace dmserver
