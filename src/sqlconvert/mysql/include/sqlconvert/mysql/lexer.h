#pragma once
// Lexer for the MySQL dialect.
//
// Reads one whole text (a script may hold many statements) and hands out one
// token at a time. Tokens are views into the text, which must outlive the
// lexer and every token taken from it.
//
// Rules followed: "--" starts a comment only when white space (or the end)
// follows; "#" comments run to the end of the line; "/*! ... */" and
// "/*!NNNNN ... */" are versioned comments whose content is read as SQL;
// "/*+ ... */" right after SELECT, INSERT, UPDATE, DELETE or REPLACE is an
// optimizer hint token, elsewhere a comment; a word that starts with a digit
// but is not a number ("1col") is an identifier; "?" markers are numbered
// from 1 in order of appearance over the whole text.

#include <cstdint>
#include <string>
#include <string_view>

#include "sqlconvert/mysql/token.h"

namespace sqlconvert::mysql {

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; TokenKind::end (repeatedly) at the end of the text.
  // An unreadable construct (unterminated string or comment, stray byte)
  // yields TokenKind::invalid whose text starts where the problem starts.
  Token next();

  // The statement delimiter; ";" until a DELIMITER command changes it.
  void set_delimiter(std::string_view d) {
    delimiter_.assign(d);
    custom_delimiter_ = delimiter_ != ";";
  }
  const std::string& delimiter() const { return delimiter_; }

  // Byte offset of the next unread character.
  uint32_t offset() const { return static_cast<uint32_t>(pos_); }

  // Reads the raw rest of the current line (used for client commands such as
  // DELIMITER and source) and moves past the line break.
  std::string_view rest_of_line();

  // Skips white space and comments and returns the next unread offset.
  uint32_t skip_space();

  std::string_view text() const { return text_; }

 private:
  bool skip_space_and_comments(Token* invalid);
  Token make(TokenKind kind, size_t start, size_t end);
  Token lex_number_or_word(size_t start);
  Token lex_quoted(TokenKind kind, size_t start, size_t body, char quote);

  std::string_view text_;
  size_t pos_ = 0;
  int versioned_depth_ = 0;
  uint32_t params_ = 0;
  bool hint_allowed_ = false;
  bool custom_delimiter_ = false;  // delimiter_ is not ";" (words may end at it)
  std::string delimiter_ = ";";
};

// True for the bytes that may appear in a bare identifier.
inline bool is_ident_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// ASCII case-insensitive equality.
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace sqlconvert::mysql
