#include "sqlconvert/mysql/lexer.h"

#include <array>
#include <cstring>

namespace sqlconvert::mysql {

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that are a one-character operator or punctuation token.
constexpr std::array<bool, 256> kSingleOps = [] {
  std::array<bool, 256> t{};
  for (char c : std::string_view("(),.+-*/%=<>!~^&|;:{}\\"))
    t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Bytes at which skip_space_and_comments may have something to skip.
constexpr std::array<bool, 256> kMayStartSpace = [] {
  std::array<bool, 256> t{};
  for (char c : std::string_view(" \t\n\r\f\v#-/*")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

}  // namespace

// Every token is built here, so every path of next() leaves pos_ at the end of the token it
// returns; the token views text_ rather than copying it.
Token Lexer::make(TokenKind kind, size_t start, size_t end) {
  Token t;
  t.kind = kind;
  t.text = text_.substr(start, end - start);
  t.pos = static_cast<uint32_t>(start);
  pos_ = end;
  return t;
}

// Returns the text from pos_ up to the next newline with trailing blanks trimmed, and consumes
// that newline; leading blanks stay, so " $$ \r\n" gives " $$".
std::string_view Lexer::rest_of_line() {
  size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  std::string_view line = text_.substr(start, pos_ - start);
  if (pos_ < text_.size()) ++pos_;
  while (!line.empty() && is_space(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  return line;
}

// Skips blanks and comments for a caller that only needs the new offset; an unterminated comment
// is dropped here, and make has already left pos_ at the end of the text.
uint32_t Lexer::skip_space() {
  Token ignored;
  skip_space_and_comments(&ignored);
  return offset();
}

// Moves past white space and comments. Returns false (and fills `invalid`)
// on an unterminated comment.
bool Lexer::skip_space_and_comments(Token* invalid) {
  const size_t n = text_.size();
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (is_space(c)) {
      ++pos_;
      continue;
    }
    // A # comment runs to the newline, which the next pass skips as a blank.
    if (c == '#') {
      while (pos_ < n && text_[pos_] != '\n') ++pos_;
      continue;
    }
    // -- starts a comment only when a blank, a control byte or the end of text follows: in 1--2
    // the second '-' is followed by 2, so the text lexes as 1, -, -, 2.
    if (c == '-' && pos_ + 1 < n && text_[pos_ + 1] == '-' &&
        (pos_ + 2 == n || is_space(static_cast<unsigned char>(text_[pos_ + 2])) ||
         static_cast<unsigned char>(text_[pos_ + 2]) < 0x20)) {
      while (pos_ < n && text_[pos_] != '\n') ++pos_;
      continue;
    }
    if (c == '*' && versioned_depth_ > 0 && pos_ + 1 < n && text_[pos_ + 1] == '/') {
      --versioned_depth_;
      pos_ += 2;
      continue;
    }
    if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
      size_t body = pos_ + 2;
      bool versioned = false;
      if (body < n && text_[body] == '!') {
        versioned = true;
        ++body;
      } else if (body + 1 < n && (text_[body] == 'M' || text_[body] == 'm') &&
                 text_[body + 1] == '!') {
        versioned = true;
        body += 2;
      }
      if (versioned) {
        while (body < n && is_digit(static_cast<unsigned char>(text_[body]))) ++body;
        ++versioned_depth_;
        pos_ = body;
        continue;
      }
      if (body < n && text_[body] == '+' && hint_allowed_) return true;  // a hint token follows
      size_t close = text_.find("*/", body);
      // An unterminated comment becomes an invalid token running to the end of the text.
      if (close == std::string_view::npos) {
        *invalid = make(TokenKind::invalid, pos_, n);
        return false;
      }
      pos_ = close + 2;
      continue;
    }
    break;
  }
  return true;
}

// body is the index just past the opening quote and any prefix such as X' or @'. Back-quoted names
// take no backslash escapes. Each pass finds the next quote. A backslash before that quote skips
// two bytes, since the escaped byte may be the quote itself, and the search restarts. A doubled
// quote continues the literal. So 'it''s' closes at its last quote, and 'a\'b' skips \' and closes
// after b. With no closing quote the result is an invalid token up to the end of the text.
Token Lexer::lex_quoted(TokenKind kind, size_t start, size_t body, char quote) {
  const size_t n = text_.size();
  const char* const base = text_.data();
  size_t i = body;
  const bool backslash = quote != '`';
  while (i < n) {
    // Long literals are the bulk of data dumps: find the closing quote and
    // the first backslash before it with memchr instead of byte by byte.
    const void* q = std::memchr(base + i, quote, n - i);
    const size_t close = q == nullptr ? n : static_cast<size_t>(static_cast<const char*>(q) - base);
    if (backslash) {
      const void* b = std::memchr(base + i, '\\', close - i);
      if (b != nullptr) {
        i = static_cast<size_t>(static_cast<const char*>(b) - base) + 2;
        continue;
      }
    }
    if (close == n) break;
    if (close + 1 < n && base[close + 1] == quote) {
      i = close + 2;
      continue;
    }
    return make(kind, start, close + 1);
  }
  Token t = make(TokenKind::invalid, start, n);
  return t;
}

// Reads a run of name bytes starting at a digit and stops early at a custom delimiter. An
// all-digit run is an integer and also takes a fraction and an exponent that follow it, so 12.5e-3
// is one decimal. Otherwise only lowercase 0x and 0b prefixes make hex or bit strings, and only
// with all-hex or all-bit digits, so 0X1F stays a word. Digits, e and digits (2E5) make a decimal.
// For 1e+3 the sign and digits come from outside the run. Anything else, such as 1abc, is an
// ident.
Token Lexer::lex_number_or_word(size_t start) {
  const size_t n = text_.size();
  size_t i = start;
  const bool custom = custom_delimiter_;
  bool all_digits = true;
  while (i < n) {
    const unsigned char ch = static_cast<unsigned char>(text_[i]);
    if (!is_ident_char(ch) || (custom && text_.compare(i, delimiter_.size(), delimiter_) == 0))
      break;
    all_digits = all_digits && is_digit(ch);
    ++i;
  }
  std::string_view run = text_.substr(start, i - start);
  if (all_digits) {
    size_t j = i;
    TokenKind kind = TokenKind::integer;
    if (j < n && text_[j] == '.') {
      ++j;
      while (j < n && is_digit(static_cast<unsigned char>(text_[j]))) ++j;
      kind = TokenKind::decimal;
    }
    if (j < n && (text_[j] == 'e' || text_[j] == 'E')) {
      size_t k = j + 1;
      if (k < n && (text_[k] == '+' || text_[k] == '-')) ++k;
      if (k < n && is_digit(static_cast<unsigned char>(text_[k]))) {
        while (k < n && is_digit(static_cast<unsigned char>(text_[k]))) ++k;
        j = k;
        kind = TokenKind::decimal;
      }
    }
    // "1.e" followed by letters still ends the number at the dot's digits;
    // anything glued on afterwards is lexed as a separate word.
    return make(kind, start, j);
  }
  if (run.size() > 2 && run[0] == '0' && (run[1] == 'x')) {
    bool hex = true;
    for (size_t k = 2; k < run.size(); ++k) hex = hex && is_hex(static_cast<unsigned char>(run[k]));
    if (hex) return make(TokenKind::hex_string, start, i);
  }
  if (run.size() > 2 && run[0] == '0' && run[1] == 'b') {
    bool bits = true;
    for (size_t k = 2; k < run.size(); ++k) bits = bits && (run[k] == '0' || run[k] == '1');
    if (bits) return make(TokenKind::bit_string, start, i);
  }
  // digits, 'e', optional sign and digits: a float such as 1e+3 or 2E5
  size_t d = 0;
  while (d < run.size() && is_digit(static_cast<unsigned char>(run[d]))) ++d;
  if (d > 0 && d < run.size() && (run[d] == 'e' || run[d] == 'E')) {
    bool rest_digits = d + 1 < run.size();
    for (size_t k = d + 1; k < run.size(); ++k)
      rest_digits = rest_digits && is_digit(static_cast<unsigned char>(run[k]));
    if (rest_digits) return make(TokenKind::decimal, start, i);
    if (d + 1 == run.size() && i + 1 < n && (text_[i] == '+' || text_[i] == '-') &&
        is_digit(static_cast<unsigned char>(text_[i + 1]))) {
      size_t k = i + 1;
      while (k < n && is_digit(static_cast<unsigned char>(text_[k]))) ++k;
      return make(TokenKind::decimal, start, k);
    }
  }
  return make(TokenKind::ident, start, i);
}

Token Lexer::next() {
  const size_t n = text_.size();
  // Most tokens follow one another or a single blank: only a byte that may
  // start white space or a comment needs the full skip.
  if (pos_ < n && kMayStartSpace[static_cast<unsigned char>(text_[pos_])]) {
    // The full skip runs only when the current byte may start white space or a comment; a failed
    // skip returns the invalid token for an unterminated comment.
    Token invalid;
    if (!skip_space_and_comments(&invalid)) return invalid;
  }
  if (pos_ >= n) {
    Token t;
    t.kind = TokenKind::end;
    t.pos = static_cast<uint32_t>(n);
    return t;
  }
  const size_t start = pos_;
  // Permission for a hint lasts one token: it is cleared here for every token and set again only
  // by the keyword check below.
  const bool hint_was_allowed = hint_allowed_;
  hint_allowed_ = false;
  // The delimiter is tried before words and operators, so a custom delimiter such as // or $$ is
  // neither split into operators nor absorbed into a name; the default path checks only for ';'.
  if (custom_delimiter_ ? text_.compare(start, delimiter_.size(), delimiter_) == 0
                        : text_[start] == ';') {
    return make(TokenKind::delimiter, start, start + delimiter_.size());
  }
  unsigned char c = static_cast<unsigned char>(text_[start]);
  if (c == '/' && hint_was_allowed && start + 2 < n && text_[start + 1] == '*' &&
      text_[start + 2] == '+') {
    size_t close = text_.find("*/", start + 3);
    if (close == std::string_view::npos) return make(TokenKind::invalid, start, n);
    return make(TokenKind::hint, start, close + 2);
  }
  // For X'..', B'..' and N'..' the quoted body starts after the prefix and the quote, and the
  // token text keeps the prefix.
  if ((c == 'x' || c == 'X' || c == 'b' || c == 'B' || c == 'n' || c == 'N') && start + 1 < n &&
      text_[start + 1] == '\'') {
    TokenKind kind = (c == 'x' || c == 'X')   ? TokenKind::hex_string
                     : (c == 'b' || c == 'B') ? TokenKind::bit_string
                                              : TokenKind::nstring;
    return lex_quoted(kind, start, start + 2, '\'');
  }
  // A leading digit may still yield a word, such as 1abc, from lex_number_or_word.
  if (is_digit(c)) return lex_number_or_word(start);
  if (is_ident_char(c)) {
    size_t i = start;
    // a custom delimiter such as "$$" ends a word even though "$" may be
    // part of a name ("end$$")
    if (custom_delimiter_) {
      while (i < n && is_ident_char(static_cast<unsigned char>(text_[i])) &&
             text_.compare(i, delimiter_.size(), delimiter_) != 0)
        ++i;
    } else {
      while (i < n && is_ident_char(static_cast<unsigned char>(text_[i]))) ++i;
    }
    Token t = make(TokenKind::ident, start, i);
    // Only words of six or seven bytes can be one of the five keywords, so other lengths skip the
    // comparisons and hint_allowed_ stays false from the clearing above.
    if (t.text.size() == 6) {
      hint_allowed_ = iequals(t.text, "select") || iequals(t.text, "insert") ||
                      iequals(t.text, "update") || iequals(t.text, "delete");
    } else if (t.text.size() == 7) {
      hint_allowed_ = iequals(t.text, "replace");
    }
    return t;
  }
  switch (c) {
    case '\'':
    case '"': return lex_quoted(TokenKind::string, start, start + 1, static_cast<char>(c));
    case '`': return lex_quoted(TokenKind::quoted_ident, start, start + 1, '`');
    case '?': {
      // Parameters are numbered from 1 across calls, so the third ? lexed gets param_index 3.
      Token t = make(TokenKind::param, start, start + 1);
      t.param_index = ++params_;
      return t;
    }
    case '@': {
      // @@name also takes dots, as in @@global.sql_mode; @'name' forms go through lex_quoted with
      // the variable kind; plain @name also takes dots. A lone @ becomes a one-byte variable
      // token.
      size_t i = start + 1;
      if (i < n && text_[i] == '@') {
        ++i;
        while (i < n && (is_ident_char(static_cast<unsigned char>(text_[i])) || text_[i] == '.'))
          ++i;
        return make(TokenKind::variable, start, i);
      }
      if (i < n && (text_[i] == '\'' || text_[i] == '"' || text_[i] == '`')) {
        Token q = lex_quoted(TokenKind::variable, start, i + 1, text_[i]);
        return q;
      }
      while (i < n && (is_ident_char(static_cast<unsigned char>(text_[i])) || text_[i] == '.')) ++i;
      return make(TokenKind::variable, start, i);
    }
    case '.':
      // A dot before a digit starts a decimal such as .5 or .5e3; any other dot is an operator, as
      // in t.col.
      if (start + 1 < n && is_digit(static_cast<unsigned char>(text_[start + 1]))) {
        size_t i = start + 1;
        while (i < n && is_digit(static_cast<unsigned char>(text_[i]))) ++i;
        if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
          size_t k = i + 1;
          if (k < n && (text_[k] == '+' || text_[k] == '-')) ++k;
          if (k < n && is_digit(static_cast<unsigned char>(text_[k]))) {
            while (k < n && is_digit(static_cast<unsigned char>(text_[k]))) ++k;
            i = k;
          }
        }
        return make(TokenKind::decimal, start, i);
      }
      return make(TokenKind::op, start, start + 1);
    default: break;
  }
  // Operators of two or three characters: <=> ->> <= >= <> != << >> && || := ->
  const char c1 = start + 1 < n ? text_[start + 1] : '\0';
  // Lookahead bytes past the end read as NUL, which matches no operator pair. So <=> takes 3
  // bytes, <= and <> take 2, ->> takes 3 and -> takes 2.
  const char c2 = start + 2 < n ? text_[start + 2] : '\0';
  size_t len = 1;
  switch (c) {
    case '<':
      if (c1 == '=') len = c2 == '>' ? 3 : 2;
      else if (c1 == '>' || c1 == '<') len = 2;
      break;
    case '>':
      if (c1 == '=' || c1 == '>') len = 2;
      break;
    case '-':
      if (c1 == '>') len = c2 == '>' ? 3 : 2;
      break;
    case '!':
    case ':':
      if (c1 == '=') len = 2;
      break;
    case '&':
    case '|':
      if (c1 == static_cast<char>(c)) len = 2;
      break;
    default: break;
  }
  // A byte that starts no longer operator and is not in kSingleOps becomes a one-byte invalid
  // token, so lexing can continue after it.
  if (len > 1 || kSingleOps[c]) return make(TokenKind::op, start, start + len);
  return make(TokenKind::invalid, start, start + 1);
}

}  // namespace sqlconvert::mysql
