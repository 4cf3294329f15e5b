/*
 * Recognises an anonymous block and returns the text between its BEGIN and its final END, without
 * the END. Leading blanks are skipped and transaction-opening BEGIN forms are turned away.
 * Trailing blanks, semicolons and slashes are trimmed before END is looked for at the very end.
 */
#include "block_text.h"

#include <cctype>

#include "sql_text.h"

namespace dmserver {
namespace {

// `word` must be upper case, since each text letter is upper-cased before comparing, and the match
// must end at a non-word character or the end.
bool word_at(std::string_view s, std::size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(s[i + k])) != word[k]) return false;
  }
  const std::size_t e = i + word.size();
  return e == s.size() || !(std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_');
}

// `s` without trailing blanks, semicolons and a closing "/" line.
std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const char c = s.back();
    if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '/') {
      s.remove_suffix(1);
    } else {
      break;
    }
  }
  return s;
}

}  // namespace

std::optional<std::string_view> block_body(std::string_view sql) {
  const std::size_t begin = skip_space(sql, 0);
  if (begin >= sql.size() || !word_at(sql, begin, "BEGIN")) return std::nullopt;
  const std::size_t body = skip_space(sql, begin + 5);
  // BEGIN alone, BEGIN TRANSACTION and BEGIN WORK open a transaction.
  if (body >= sql.size() || sql[body] == ';' || word_at(sql, body, "TRANSACTION") ||
      word_at(sql, body, "WORK")) {
    return std::nullopt;
  }
  const std::string_view rest = trim_end(sql.substr(body));
  if (rest.size() < 3) return std::nullopt;
  const std::size_t end = rest.size() - 3;
  if (!word_at(rest, end, "END")) return std::nullopt;
  // END must start a word, so a body ending in LEGEND is no block.
  if (end > 0 && (std::isalnum(static_cast<unsigned char>(rest[end - 1])) || rest[end - 1] == '_'))
    return std::nullopt;
  return rest.substr(0, end);
}

}  // namespace dmserver
