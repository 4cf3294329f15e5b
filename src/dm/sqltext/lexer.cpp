/*
 * Cuts DM statement text into tokens, choosing the rule for each token from a table of what its
 * first byte can begin. `cut` does the general dispatch behind `Yylex` and both `lex` overloads.
 * `nextConstant` passes over punctuation, blanks and long words itself and hands the rest to
 * `cut`. `countSureConstants` reads ahead with a scan of its own and never moves `pos_`. All of
 * them share `text_`, `pos_`, `backslashEscape_` and a sticky `error_`: after one failure every
 * later read fails the same way until `reset`, which `lex` calls itself. Tokens are views into the
 * text given to `reset` or `lex`.
 */
#include "dm/sqltext/lexer.h"

#include <array>
#include <cstring>
#include <string>

namespace dm::sqltext {
namespace {

// Read in place of a byte that starts no valid UTF-8 sequence: beyond every
// code point, so it matches no character class.
constexpr char32_t kInvalidByte = 0x110000;

// Only these five ASCII bytes are blanks; the vertical tab is not one, and the byte table makes it
// fail the cut.
bool isBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Wider than `isBlank`: the vertical tab, NEL and U+2028/U+2029 also count, but only when
// positions are counted for an error text.
bool isLineBreak(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Both sides are folded, so "nUlL" equals "NULL"; the sizes must match first.
bool equalsWord(std::string_view a, std::string_view upperWord) {
  if (a.size() != upperWord.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(upperWord[i])) return false;
  return true;
}

}  // namespace

// Code points U+0080..U+00FF start words, so U+00E9 begins an identifier while U+4E2D stands
// alone; an invalid byte reads as 0x110000 or more and never matches.
bool isIdentStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xFF) || c == '_' ||
         c == '#' || c == '$';
}
bool isIdentPart(char32_t c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// Clears the stored error too, so a failed lexer can be used again.
void Lexer::reset(std::string_view text, bool backslashEscape) {
  text_ = text;
  pos_ = 0;
  backslashEscape_ = backslashEscape;
  error_.reset();
  tokStart_ = 0;
}

// Past the end it gives 0 with length 1. Example: bytes C3 A9 give n = 2 and c = (0x03 << 6) |
// 0x29 = U+00E9 with length 2. Any invalid reading keeps length 1, so a scan moves on by one byte,
// and adds the lead byte to 0x110000 so that no invalid reading matches a character class.
char32_t Lexer::peek(std::size_t at, std::size_t& len) const {
  len = 1;
  if (at >= text_.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text_[at]);
  if (b0 < 0x80) return b0;
  // C2..DF lead two bytes, E0..EF three, F0..F4 four; 80..C1 lead none.
  std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // A sequence cut short by the end of the text is invalid.
  if (n == 0 || at + n > text_.size()) return kInvalidByte + b0;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them.
  char32_t c = n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text_[at + k]);
    if ((b & 0xC0) != 0x80) return kInvalidByte + b0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return kInvalidByte + b0;
  len = n;
  return c;
}

sqldb::Error Lexer::unterminated(std::string_view reason) const {
  // The place is counted only when it is reported: line breaks before the
  // token, characters since the last of them, and characters in all.
  std::int64_t line = 0, column = 0, chars = 0;
  for (std::size_t at = 0; at < tokStart_;) {
    std::size_t len;
    const char32_t c = peek(at, len);
    at += len;
    ++chars;
    ++column;
    // A carriage return and line feed pair is one break, counted at the feed.
    if (isLineBreak(c) && !(c == '\r' && at < text_.size() && text_[at] == '\n')) {
      ++line;
      column = 0;
    }
  }
  std::string text = "syntex error(line: " + std::to_string(line) +
                     ", column: " + std::to_string(column) + ", char: " + std::to_string(chars) +
                     "): ";
  text.append(reason);
  return sqldb::Error(std::move(text));
}

// Called at a digit, or at a point that a digit follows. Examples: "0x1F" is a hexadecimal
// integer; "12." and ".5" are decimals; "1e5", "3f" and "2.5d" are floats; "1e" and "0x" stop
// after the digits, leaving the letters to the next token.
std::size_t Lexer::scanNumber(std::size_t at, std::int64_t& kind) const {
  const std::string_view s = text_;
  std::size_t i = at;
  // The "0x" form needs a hexadecimal digit right after the x; otherwise the "0" is read as an
  // integer.
  if (s[i] == '0' && i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      isHexDigit(s[i + 2])) {
    i += 2;
    while (i < s.size() && isHexDigit(s[i])) ++i;
    kind = kHexInteger;
    return i;
  }
  while (i < s.size() && isDigit(s[i])) ++i;
  kind = kInteger;
  // Most numbers are whole and end at a separator.
  if (i == s.size()) return i;
  switch (s[i]) {
    case '.':
    case 'e':
    case 'E':
    case 'd':
    case 'D':
    case 'f':
    case 'F': break;
    default: return i;
  }
  // False when the scan began at a point, so a lone "." can never become a number here.
  const bool whole = i > at;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < s.size() && isDigit(s[j])) ++j;
    if (whole || j > i + 1) {
      kind = kDecimal;
      i = j;
    }
  }
  // An exponent needs at least one digit after its optional sign; "1e+" leaves the integer "1".
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      kind = kFloat;
      return j;
    }
  }
  // The suffix applies even after a decimal part, so "2.5f" is a float ending after the f.
  if (i < s.size() && (s[i] == 'd' || s[i] == 'D' || s[i] == 'f' || s[i] == 'F')) {
    kind = kFloat;
    return i + 1;
  }
  return i;
}

// Needs at least one ASCII blank after IS or NOT; a comment in between, or no blank, gives 0.
// Example: "is  null" returns the end of "null", and the caller makes one plain token of it.
std::size_t Lexer::scanNullWord(std::size_t at) const {
  const std::string_view s = text_;
  std::size_t i = at;
  while (i < s.size() && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  if (i == at || s.size() - i < 4 || !equalsWord(s.substr(i, 4), "NULL")) return 0;
  return i + 4;
}

// Called at the opening quote; false leaves the literal unterminated. Only when backslashes escape
// does the loop stop at them, and an escaped pair makes the value inexact while its raw text stays
// in `view`.
bool Lexer::scanString(std::size_t at, std::size_t& end, LVal& out) {
  const std::string_view s = text_;
  const std::size_t n = s.size();
  std::size_t i = at + 1;
  for (;;) {
    if (backslashEscape_) {
      while (i < n && s[i] != '\'' && s[i] != '\\') ++i;
    } else {
      // Without backslash escapes only a quote can end the run, so memchr finds it at once.
      const void* quote = std::memchr(s.data() + i, '\'', n - i);
      i = quote == nullptr ? n
                           : static_cast<std::size_t>(static_cast<const char*>(quote) - s.data());
    }
    if (i == n) return false;
    if (s[i] == '\\') {
      if (i + 1 == n) return false;
      out.exact = false;
      i += 2;
      continue;
    }
    // A quote followed by a quote is one quote of the content; any other quote closes the literal.
    if (i + 1 < n && s[i + 1] == '\'') {
      out.owned = true;
      i += 2;
      continue;
    }
    break;
  }
  // The content excludes both quotes; `end` lies just past the closing one.
  end = i + 1;
  const std::string_view content = s.substr(at + 1, i - at - 1);
  out.view = content;
  // Example: 'it''s' has content "it''s" and value "it's". A backslash is copied together with the
  // byte after it, so the quote of "\'" is never taken as half of a doubled pair.
  if (out.owned) {
    // Doubled quotes are one quote each; a backslash pair stays as written.
    out.unquoted.clear();
    for (std::size_t k = 0; k < content.size(); ++k) {
      out.unquoted.push_back(content[k]);
      if (content[k] == '\\' && backslashEscape_ && k + 1 < content.size()) {
        out.unquoted.push_back(content[++k]);
      } else if (content[k] == '\'') {
        ++k;
      }
    }
  }
  return true;
}

// The content runs from after "q'[" to the first "]'", with no escapes. Example: "q'[a]b]'" gives
// "a]b" and ends after the last quote.
bool Lexer::scanQString(std::size_t at, std::size_t& end, LVal& out) {
  const std::size_t from = at + 3;
  const std::size_t close = text_.find("]'", from);
  if (close == std::string_view::npos) return false;
  out.view = text_.substr(from, close - from);
  end = close + 2;
  return true;
}

namespace {

// What an ASCII byte can begin; the lexer's rules are tried in this order
// of likelihood, so one table look-up picks the rule.
enum ByteClass : std::uint8_t {
  kOtherByte,   // a character that stands alone
  kWordByte,    // letter, "_", "#", "$"
  kPrefixByte,  // b, x, q in either case: a prefixed literal or a word
  kDigitByte,
  kBlankByte,
  kQuoteByte,
  kDoubleQuoteByte,
  kDashByte,
  kSlashByte,
  kDotByte,
  kUnmatchedByte,  // line tabulation
  kWideByte,       // starts a sequence of several bytes
};

// Value-initialised entries are 0, kOtherByte, so every byte not set below (operators, control
// bytes, NUL) stands alone.
constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 32] = kWordByte;
  for (char c : {'_', '#', '$'}) t[static_cast<unsigned char>(c)] = kWordByte;
  // Overwrites the word class just given to these six letters.
  for (char c : {'b', 'B', 'x', 'X', 'q', 'Q'}) t[static_cast<unsigned char>(c)] = kPrefixByte;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigitByte;
  for (char c : {' ', '\t', '\f', '\r', '\n'}) t[static_cast<unsigned char>(c)] = kBlankByte;
  t['\''] = kQuoteByte;
  t['"'] = kDoubleQuoteByte;
  t['-'] = kDashByte;
  t['/'] = kSlashByte;
  t['.'] = kDotByte;
  t[0x0B] = kUnmatchedByte;
  for (int c = 0x80; c < 256; ++c) t[c] = kWideByte;
  return t;
}();

// The ASCII bytes that go on a word; digits are included here but cannot begin one.
constexpr std::array<bool, 128> kWordPart = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '#' || c == '$';
  return t;
}();

}  // namespace

// Bytes of several bytes are decoded and must pass `isIdentPart`; an invalid byte ends the word.
std::size_t Lexer::scanWord(std::size_t end) const {
  const std::string_view s = text_;
  while (end < s.size()) {
    const auto b = static_cast<unsigned char>(s[end]);
    if (b < 0x80) {
      if (!kWordPart[b]) break;
      ++end;
      continue;
    }
    std::size_t l;
    if (!isIdentPart(peek(end, l))) break;
    end += l;
  }
  return end;
}

// `exact` and `owned` are reset for each token, because `scanString` only ever sets them.
// `valueIsText` turns false when a scanner has already put the value in `out.view`.
inline sqldb::Result<bool> Lexer::cut(LVal& out) {
  if (error_) [[unlikely]]
    return sqldb::fail(*error_);
  const std::string_view s = text_;
  const std::size_t at = pos_;
  if (at >= s.size()) return false;
  // Kept so that `unterminated` can count where the failing token began.
  tokStart_ = at;
  out.exact = true;
  out.owned = false;
  const auto b = static_cast<unsigned char>(s[at]);
  const char next = at + 1 < s.size() ? s[at + 1] : '\0';
  std::size_t end = at + 1;
  std::int64_t kind = kPlain;
  bool valueIsText = true;
  // The error is kept as well, so later calls fail the same way without reading on.
  auto fail = [&](sqldb::Error err) -> sqldb::Result<bool> {
    error_ = err;
    return sqldb::fail(std::move(err));
  };

  ByteClass cls = kByteClasses[b];
  // "b'..'" and "x'..'" run to the next quote with no doubling and stay plain tokens. "q'[" begins
  // a q-string. A prefix letter without a quote, or "q'" without "[", is an ordinary word, so
  // "q'a'" is the word "q" and then a string.
  if (cls == kPrefixByte) {
    if (next == '\'') {
      if (b == 'q' || b == 'Q') {
        if (at + 2 < s.size() && s[at + 2] == '[') {
          if (!scanQString(at, end, out)) return fail(unterminated("unterminated q2 string"));
          kind = kString;
          valueIsText = false;
        } else {
          cls = kWordByte;
        }
      } else {
        const std::size_t close = s.find('\'', at + 2);
        if (close == std::string_view::npos)
          return fail(unterminated(b == 'b' || b == 'B' ? "unterminated binary string literal"
                                                        : "unterminated hexadecimal integer"));
        end = close + 1;
      }
    } else {
      cls = kWordByte;
    }
  }
  switch (cls) {
    case kWordByte: {
      end = scanWord(end);
      const std::string_view word = s.substr(at, end - at);
      // The value is "null" in lower case however it was written; `Text` keeps the spelling.
      if (word.size() == 4 && equalsWord(word, "NULL")) {
        kind = kNull;
        out.view = "null";
        valueIsText = false;
      } else if (word.size() <= 3 && (equalsWord(word, "IS") || equalsWord(word, "NOT"))) {
        if (std::size_t nullEnd = scanNullWord(end)) end = nullEnd;
      }
      break;
    }
    case kDigitByte: end = scanNumber(at, kind); break;
    // Each blank byte is its own token; a run of spaces gives one token per byte.
    case kBlankByte: kind = kBlank; break;
    case kQuoteByte:
      if (!scanString(at, end, out)) return fail(unterminated("unterminated quoted string"));
      kind = kString;
      valueIsText = false;
      break;
    // A doubled double quote stays inside the name; the token is plain and its value is the name
    // as written, quotes included.
    case kDoubleQuoteByte: {
      std::size_t i = at + 1;
      for (;;) {
        i = s.find('"', i);
        if (i == std::string_view::npos)
          return fail(unterminated("unterminated quoted identifier"));
        if (i + 1 < s.size() && s[i + 1] == '"') {
          i += 2;
          continue;
        }
        break;
      }
      end = i + 1;
      break;
    }
    // The comment ends before the CR or LF, which then becomes a blank token of its own; a lone
    // dash is a plain one-byte token.
    case kDashByte:
      if (next == '-') {
        end = s.find_first_of("\r\n", at + 2);
        if (end == std::string_view::npos) end = s.size();
        kind = kBlank;
      }
      break;
    case kSlashByte:
      if (next == '*') {
        const std::size_t close = s.find("*/", at + 2);
        if (close == std::string_view::npos) return fail(unterminated("unterminated /* comment"));
        end = close + 2;
        kind = kBlank;
      }
      break;
    case kDotByte:
      if (isDigit(next)) end = scanNumber(at, kind);
      break;
    // This failure carries no position, unlike the unterminated ones.
    case kUnmatchedByte: return fail(sqldb::Error("Error: could not match input"));
    // A non-ASCII identifier start begins a word; U+2028 and U+2029 fail; any other character, or
    // an invalid byte, is a plain token of its own length.
    case kWideByte: {
      std::size_t len;
      const char32_t c = peek(at, len);
      end = at + len;
      if (isIdentStart(c)) {
        end = scanWord(end);
      } else if (c == 0x2028 || c == 0x2029) {
        return fail(sqldb::Error("Error: could not match input"));
      }
      break;
    }
    // The class is still kPrefixByte only after a prefixed literal was scanned above, so `end` and
    // `kind` are already set.
    case kPrefixByte:
    case kOtherByte: break;
  }
  // Operators, punctuation and any other character stand alone as plain tokens.

  out.Tp = kind;
  // Both from the local copy: reading the field just written back as a
  // whole stalls the store.
  const std::string_view token(s.data() + at, end - at);
  // `Text` is always the raw token; `view` is set only where no scanner already set it.
  out.Text = token;
  if (valueIsText) out.view = token;
  // A failing cut returns before this, so `pos_` stays at the start of the failed token.
  pos_ = end;
  return true;
}

sqldb::Result<bool> Lexer::Yylex(LVal& out) { return cut(out); }

// Every constant kind comes back here: integers, floats, decimals and hexadecimal integers by
// `scanNumber`, strings by `scanString`, NULL by `cut`. "b'..'" and "x'..'" are plain, so they are
// skipped.
sqldb::Result<bool> Lexer::nextConstant(LVal& out) {
  if (error_) [[unlikely]]
    return sqldb::fail(*error_);
  // The loop around an inlined cut skips the many plain tokens without a
  // call or a result each; numbers, strings and words, the most frequent
  // tokens, are read here without the general dispatch.
  const std::string_view s = text_;
  for (;;) {
    // Punctuation and blanks stand alone whatever follows them: a run of
    // them is passed by without cutting a token each.
    std::size_t at = pos_;
    ByteClass c = kOtherByte;
    while (at < s.size()) {
      c = kByteClasses[static_cast<unsigned char>(s[at])];
      if (c != kOtherByte && c != kBlankByte) break;
      ++at;
    }
    pos_ = at;
    // At the end `pos_` is left at the end of the text and false comes back.
    if (at == s.size()) return false;
    if (c == kDigitByte) {
      std::int64_t kind;
      const std::size_t end = scanNumber(at, kind);
      const std::string_view token(s.data() + at, end - at);
      out.Tp = kind;
      out.exact = true;
      out.owned = false;
      out.Text = token;
      out.view = token;
      pos_ = end;
      return true;
    }
    if (c == kQuoteByte) {
      // An unterminated literal is left to the general cut, which reports it.
      out.exact = true;
      out.owned = false;
      std::size_t end;
      if (scanString(at, end, out)) {
        out.Tp = kString;
        out.Text = std::string_view(s.data() + at, end - at);
        pos_ = end;
        return true;
      }
    }
    if (c == kWordByte) {
      // Only NULL, and IS or NOT before NULL, are more than a plain word.
      const std::size_t end = scanWord(at + 1);
      // NULL has 4 bytes, IS 2 and NOT 3, so a word of 1 byte or of more than 4 cannot be any of
      // them. Example: "WHERE" is skipped here, "ID" goes to `cut` and comes back plain. The
      // letters b, x and q are of another class and always reach `cut`.
      if (end - at > 4 || end - at == 1) {
        pos_ = end;
        continue;
      }
    }
    // An error or the end from `cut` goes back as it came.
    auto more = cut(out);
    if (!more || !*more) [[unlikely]]
      return more;
    if (out.Tp != kPlain && out.Tp != kBlank) return true;
  }
}

// Counts NULL, integers of at most 18 digits, which always fit a signed 64-bit value, and exact
// literals whose content is no longer than `maxStringBytes`. Hexadecimal integers and longer or
// inexact literals are passed over uncounted. A `want` of 0 gives true at once unless the lexer
// has failed.
bool Lexer::countSureConstants(std::size_t want, std::size_t maxStringBytes) {
  if (error_) return false;
  const std::string_view s = text_;
  const std::size_t n = s.size();
  // Whether the byte after `at` is `c`.
  auto nextIs = [&](std::size_t at, char c) { return at + 1 < n && s[at + 1] == c; };
  std::size_t at = pos_;
  std::size_t count = 0;
  // One scratch LVal serves every literal, so its `unquoted` room is reused.
  LVal literal;
  while (count < want) {
    if (at == n) return false;
    const auto b = static_cast<unsigned char>(s[at]);
    switch (kByteClasses[b]) {
      case kOtherByte:
      case kBlankByte: ++at; break;
      // Example: "12345678901234567890" (20 digits) gives false; "1.5" is a decimal and gives
      // false; "0x1F" is passed over; "12abc" counts "12" and goes on with the word "abc".
      case kDigitByte: {
        // Digits before a separator are a whole number; anything else
        // after them (a point, an exponent, a hexadecimal prefix) is read
        // as the lexer reads it.
        std::size_t end = at + 1;
        while (end < n && isDigit(s[end])) ++end;
        std::int64_t kind = kInteger;
        if (end < n && kByteClasses[static_cast<unsigned char>(s[end])] != kOtherByte &&
            kByteClasses[static_cast<unsigned char>(s[end])] != kBlankByte)
          end = scanNumber(at, kind);
        if (kind == kInteger) {
          if (end - at > 18) return false;
          ++count;
        } else if (kind != kHexInteger) {
          return false;
        }
        at = end;
        break;
      }
      case kQuoteByte: {
        if (!backslashEscape_) {
          // Without doubled quotes the content runs to the next quote.
          const void* quote = std::memchr(s.data() + at + 1, '\'', n - at - 1);
          if (quote == nullptr) return false;
          const auto close = static_cast<std::size_t>(static_cast<const char*>(quote) - s.data());
          // A quote followed by a quote is a doubled quote, so the literal is read through
          // `scanString` instead.
          if (!nextIs(close, '\'')) {
            // The bool adds 1 only when the content fits. Example: with `maxStringBytes` 3, 'abcd'
            // is passed over uncounted and the scan goes on.
            count += close - at - 1 <= maxStringBytes;
            at = close + 1;
            break;
          }
        }
        literal.exact = true;
        literal.owned = false;
        std::size_t end;
        if (!scanString(at, end, literal)) return false;
        if (literal.exact && literal.Value().size() <= maxStringBytes) ++count;
        at = end;
        break;
      }
      // A prefixed literal ends the scan with false; a prefix letter without a quote begins a
      // word.
      case kPrefixByte:
        if (nextIs(at, '\'')) return false;
        [[fallthrough]];
      case kWordByte: {
        const std::size_t end = scanWord(at + 1);
        const std::string_view word = s.substr(at, end - at);
        if (word.size() == 4 && equalsWord(word, "NULL")) {
          ++count;
        } else if (word.size() <= 3 && (equalsWord(word, "IS") || equalsWord(word, "NOT"))) {
          return false;
        }
        at = end;
        break;
      }
      case kDashByte:
        if (nextIs(at, '-')) return false;
        ++at;
        break;
      case kSlashByte:
        if (nextIs(at, '*')) return false;
        ++at;
        break;
      case kDotByte:
        if (at + 1 < n && isDigit(s[at + 1])) return false;
        ++at;
        break;
      // Quoted names, the vertical tab and every non-ASCII byte end the scan with false.
      case kDoubleQuoteByte:
      case kUnmatchedByte:
      case kWideByte: return false;
    }
  }
  return true;
}

// Positions run from 1, in order. On failure `out` keeps the tokens cut before the error; only the
// slot taken for the failed one is removed.
sqldb::Result<void> Lexer::lex(std::string_view text, bool backslashEscape,
                               std::vector<LVal>& out) {
  reset(text, backslashEscape);
  out.clear();
  // Most tokens of a long text are a few characters long.
  out.reserve(text.size() / 4);
  for (;;) {
    LVal& tok = out.emplace_back();
    auto more = Yylex(tok);
    if (!more || !*more) {
      out.pop_back();
      if (!more) return sqldb::fail(more.error());
      return sqldb::ok();
    }
    tok.Position = static_cast<std::int64_t>(out.size());
  }
}

// The list's room moves into a local and back whether lexing succeeds or fails, so it is kept for
// the next text. The pointer is to the member, which the next call overwrites.
sqldb::Result<const std::vector<LVal>*> Lexer::lex(std::string_view text, bool backslashEscape) {
  std::vector<LVal> tokens = std::move(tokens_);
  auto r = lex(text, backslashEscape, tokens);
  tokens_ = std::move(tokens);
  if (!r) return sqldb::fail(r.error());
  return &tokens_;
}

}  // namespace dm::sqltext
