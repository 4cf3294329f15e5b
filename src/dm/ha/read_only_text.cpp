/*
 * Decides whether a statement text only reads by scanning its words outside literals, quoted names
 * and comments. eachWord walks those words with their parenthesis depth and stops once its visitor
 * returns false. hasForUpdate and textOnlyReads are both visitors over that walk, while
 * firstWordIs only looks at the first token.
 */
#include "dm/ha/read_only_text.h"

#include <cctype>
#include <string>

namespace dm::ha {
namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool wordChar(char c) {
  // Bytes from 0x80 up count as word characters, so a multibyte UTF-8 name stays one word.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Past white space and comments from `i`.
std::size_t skipBlank(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (space(s[i])) {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      // A line comment ends after its newline; an unterminated comment of either kind consumes the
      // rest of the text.
      const auto e = s.find('\n', i);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const auto e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else {
      break;
    }
  }
  return i;
}

bool equalsUpper(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only `word` is folded, so `upper` must already be upper case; firstWordIs passes its `name`
    // here unchanged.
    if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
  }
  return true;
}

// Walks the words of a text outside literals, quoted names and comments,
// with the parenthesis depth of each.
template <class Visit>
void eachWord(std::string_view s, Visit&& visit) {
  int depth = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    i = skipBlank(s, i);
    if (i >= s.size()) break;
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      std::size_t e = i + 1;
      while (e < s.size()) {
        if (s[e] == c) {
          // A doubled quote, as in 'it''s', is an escaped quote and does not end the literal; an
          // unterminated literal leaves e at the end, so the walk stops.
          if (e + 1 < s.size() && s[e + 1] == c) {
            e += 2;
            continue;
          }
          break;
        }
        ++e;
      }
      i = e + 1;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      --depth;
      ++i;
    } else if (wordChar(c)) {
      std::size_t e = i;
      while (e < s.size() && wordChar(s[e])) ++e;
      if (!visit(s.substr(i, e - i), depth)) return;
      i = e;
    } else {
      ++i;
    }
  }
}

bool hasForUpdate(std::string_view s) {
  bool afterFor = false, found = false;
  eachWord(s, [&](std::string_view w, int) {
    if (afterFor && equalsUpper(w, "UPDATE")) {
      found = true;
      return false;
    }
    // Only FOR directly followed by UPDATE counts, at any depth; comments between them are
    // skipped, and 'FOR UPDATE' inside a literal is never seen.
    afterFor = equalsUpper(w, "FOR");
    return true;
  });
  return found;
}

}  // namespace

bool firstWordIs(std::string_view text, std::string_view name) {
  std::size_t i = skipBlank(text, 0);
  std::size_t e = i;
  while (e < text.size() && !space(text[e]) && text[e] != '(') ++e;
  return equalsUpper(text.substr(i, e - i), name);
}

bool textOnlyReads(std::string_view text, bool ignoreSql) {
  if (ignoreSql) return true;
  std::size_t i = skipBlank(text, 0);
  while (i < text.size() && text[i] == '(') i = skipBlank(text, i + 1);
  if (i >= text.size()) return true;
  std::size_t e = i;
  while (e < text.size() && wordChar(text[e])) ++e;
  const std::string_view first = text.substr(i, e - i);
  if (equalsUpper(first, "SELECT")) return !hasForUpdate(text);
  if (!equalsUpper(first, "WITH")) return false;
  // The statement a WITH leads to is its first main word outside the
  // parentheses of its named queries.
  bool reads = false;
  bool seenWith = false;
  eachWord(text, [&](std::string_view w, int depth) {
    if (!seenWith) {
      seenWith = true;
      return true;
    }
    // Named-query bodies are skipped: in "WITH a AS (SELECT 1) INSERT INTO t ..." the depth-0
    // words are a, AS, INSERT, so the text writes.
    if (depth != 0) return true;
    for (std::string_view verb : {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
      if (equalsUpper(w, verb)) return false;
    }
    if (equalsUpper(w, "SELECT")) {
      reads = true;
      return false;
    }
    return true;
  });
  return reads && !hasForUpdate(text);
}

}  // namespace dm::ha
