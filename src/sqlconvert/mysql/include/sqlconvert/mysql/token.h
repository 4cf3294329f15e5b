#pragma once
// Tokens of the MySQL dialect as the lexer hands them to the parser.

#include <cstdint>
#include <string_view>

namespace sqlconvert::mysql {

enum class TokenKind : uint8_t {
  end,           // end of input
  delimiter,     // the current statement delimiter (";" unless DELIMITER changed it)
  ident,         // bare word: keyword or identifier (the parser decides)
  quoted_ident,  // `name`, text holds the raw source including back-quotes
  string,        // '...' or "...", raw source including quotes
  nstring,       // N'...'
  hex_string,    // X'CC' or 0xCC
  bit_string,    // B'101' or 0b101
  integer,       // 123
  decimal,       // 1.5, .5, 1e3
  param,         // ?
  variable,      // @name, @'name', @@name, @@global.name
  hint,          // /*+ ... */ right after SELECT/INSERT/UPDATE/DELETE/REPLACE
  op,            // operator or punctuation, text holds it
  invalid,       // a character or construct the lexer cannot read
};

struct Token {
  TokenKind kind = TokenKind::end;
  std::string_view text;     // view into the parsed text (never into a copy)
  uint32_t pos = 0;          // byte offset of the first character
  uint32_t param_index = 0;  // 1-based order of a "?" over the whole text

  // Operators are at most three bytes: a plain loop beats a memcmp call.
  bool is_op(std::string_view o) const {
    if (kind != TokenKind::op || text.size() != o.size()) return false;
    for (size_t i = 0; i < o.size(); ++i) {
      if (text[i] != o[i]) return false;
    }
    return true;
  }
};

}  // namespace sqlconvert::mysql
