#pragma once
// The driver's SQL lexer: cuts DM statement text into the tokens that
// escape processing and constant lifting rewrite.
//
// A string literal reads as the server reads it: a doubled quote is one
// quote of its content and, only when the server escapes with backslashes,
// a backslash takes the next character into the literal. Every token keeps
// the text it was cut from, so a writer can put a literal back exactly as
// written.
//
// One lexer serves one caller at a time; tokens refer to the text given to
// `lex`, which must outlive them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"

namespace dm::sqltext {

// Token kinds (LVal::Tp).
enum TokenKind : std::int64_t {
  kPlain = 0,       // identifier, keyword, operator, quoted name, b'..' / x'..', IS NULL, NOT NULL
  kInteger = 1,     // digits
  kFloat = 2,       // with an exponent or a d/f suffix
  kDecimal = 3,     // with a decimal point
  kString = 4,      // '...' or q'[...]'
  kHexInteger = 5,  // 0x...
  kBlank = 6,       // white space or comment
  kNull = 7,        // NULL
};

struct LVal {
  std::int64_t Tp = kPlain;
  std::int64_t Position = 0;  // 1-based, in the list `lex` returns
  std::string_view Text;      // the token as written
  // Kind 4: Value() is exactly the literal's content. False for a literal
  // that holds a backslash escape, whose meaning is the server's.
  bool exact = true;

  // Kind 4: the literal's content; kind 7: "null"; otherwise as written.
  std::string_view Value() const { return owned ? std::string_view(unquoted) : view; }

  // Most values are a part of the text; a literal with doubled quotes
  // keeps its content here.
  std::string_view view;
  std::string unquoted;
  bool owned = false;
};

class Lexer {
 public:
  // Starts over on `text`; a backslash in a string literal escapes the next
  // character when `backslashEscape` is set.
  void reset(std::string_view text, bool backslashEscape);
  // The next token into `out`; false at the end of the text. A text that
  // cannot be cut fails ("syntex error(line: .., column: .., char: ..): reason"
  // or "Error: could not match input") and stays failed.
  sqldb::Result<bool> Yylex(LVal& out);
  // The next token that is neither plain nor blank: a number, string,
  // hexadecimal integer or NULL.
  sqldb::Result<bool> nextConstant(LVal& out);
  // Whether at least `want` more constants follow that lifting surely takes
  // (NULL, whole numbers of at most 18 digits, exact string literals of at
  // most `maxStringBytes` bytes of content), with only constants surely
  // left in the text (hexadecimal integers, other literals) among them.
  // Tells no more than a walk with `nextConstant` would, but reads no token
  // into an LVal: false as soon as anything else comes (another constant,
  // a quoted name, a comment, a character of several bytes, the end or
  // what cannot be cut). The lexer stays where it stood.
  bool countSureConstants(std::size_t want, std::size_t maxStringBytes);

  // Where the next token begins, and a return there: a look-ahead that
  // failed leaves the lexer failed.
  std::size_t mark() const { return pos_; }
  void rewind(std::size_t mark) { pos_ = mark; }

  // Every token of `text`, numbered from 1; the first error instead.
  sqldb::Result<void> lex(std::string_view text, bool backslashEscape, std::vector<LVal>& out);
  // The same into the lexer's own list, whose room is kept from text to
  // text; valid until the next call.
  sqldb::Result<const std::vector<LVal>*> lex(std::string_view text, bool backslashEscape);

 private:
  // The code point at `at` and its byte length; an invalid byte reads as
  // itself with length 1.
  char32_t peek(std::size_t at, std::size_t& len) const;
  sqldb::Result<bool> cut(LVal& out);
  sqldb::Error unterminated(std::string_view reason) const;

  std::size_t scanNumber(std::size_t at, std::int64_t& kind) const;
  std::size_t scanNullWord(std::size_t at) const;  // IS NULL / NOT NULL; 0 if none
  std::size_t scanWord(std::size_t end) const;     // the end of the word going on at `end`
  bool scanString(std::size_t at, std::size_t& end, LVal& out);
  bool scanQString(std::size_t at, std::size_t& end, LVal& out);

  std::vector<LVal> tokens_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool backslashEscape_ = false;
  std::optional<sqldb::Error> error_;
  // Where the token being cut begins, for error texts.
  std::size_t tokStart_ = 0;
};

// Identifier characters: letters, U+0080..U+00FF, "_", "#", "$" (and digits
// after the first).
bool isIdentStart(char32_t c);
bool isIdentPart(char32_t c);

}  // namespace dm::sqltext
