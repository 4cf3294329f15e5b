/*
 * Each matcher below skips blanks and comments from at_ with skip_space, then tests the next
 * token. On a match it moves at_ past the token; on no match it leaves at_ where it was, so a
 * caller can try another form at the same place.
 */
#include "sql_tokens.h"

#include <cctype>

#include "sql_text.h"

namespace dmserver {

// Matches only a whole word: the run of name characters must have exactly the length of `word`, so
// keyword("SET") fails on "SETTING". The text is upper-cased letter by letter, so "set" matches,
// but `word` itself must be given in upper case.
bool SqlTokens::keyword(std::string_view word) {
  const std::size_t i = skip_space(s_, at_);
  const std::size_t e = word_end(i);
  if (e - i != word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(s_[i + k])) != word[k]) return false;
  at_ = e;
  return true;
}

bool SqlTokens::punct(char c) {
  const std::size_t i = skip_space(s_, at_);
  if (i >= s_.size() || s_[i] != c) return false;
  at_ = i + 1;
  return true;
}

std::optional<std::string> SqlTokens::name() {
  const std::size_t i = skip_space(s_, at_);
  // An unterminated quoted name yields nullopt and leaves at_ unchanged; the quoted text "a""b"
  // yields a"b.
  if (i < s_.size() && s_[i] == '"') {
    std::size_t j = i + 1;
    std::string out;
    while (j < s_.size()) {
      if (s_[j] == '"') {
        if (j + 1 < s_.size() && s_[j + 1] == '"') {
          out.push_back('"');
          j += 2;
          continue;
        }
        at_ = j + 1;
        return out;
      }
      out.push_back(s_[j++]);
    }
    return std::nullopt;
  }
  const std::size_t e = word_end(i);
  if (e == i) return std::nullopt;
  at_ = e;
  return std::string(s_.substr(i, e - i));
}

// Needs at least one digit, so a bare "?" yields nullopt. Reading gives up with nullopt once the
// value passes 100000, before the next digit is added.
std::optional<int> SqlTokens::marker() {
  const std::size_t i = skip_space(s_, at_);
  if (i >= s_.size() || s_[i] != '?') return std::nullopt;
  int n = 0;
  std::size_t e = i + 1;
  for (; e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e])) != 0; ++e) {
    if (n > 100000) return std::nullopt;
    n = n * 10 + (s_[e] - '0');
  }
  if (e == i + 1) return std::nullopt;
  at_ = e;
  return n;
}

// Leaves at_ unchanged. `consumed` gets an offset from the start of the text: one past the ";"
// when there is one, else the text's length.
bool SqlTokens::end(std::size_t* consumed) {
  std::size_t i = skip_space(s_, at_);
  if (i < s_.size() && s_[i] != ';') return false;
  if (i < s_.size()) ++i;
  if (consumed != nullptr) *consumed = i;
  return true;
}

// Name characters are ASCII letters and digits, "_", "$", "#", and every byte from 0x80 up, so
// UTF-8 letters stay inside a word.
std::size_t SqlTokens::word_end(std::size_t i) const {
  std::size_t e = i;
  while (e < s_.size() &&
         (std::isalnum(static_cast<unsigned char>(s_[e])) || s_[e] == '_' || s_[e] == '$' ||
          s_[e] == '#' || static_cast<unsigned char>(s_[e]) >= 0x80))
    ++e;
  return e;
}

}  // namespace dmserver
