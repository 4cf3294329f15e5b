/*
 * Decides which numeric literals SQLite would round and rewrites them as blob literals of their
 * own text; also finds where such a literal ends. number_end bounds the token, then
 * exact_number_literal checks its shape, counts significant digits and hex-encodes only a literal
 * past fifteen digits that is not a 64-bit integer.
 */
#include "dmserver/exact_literal.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace dmserver {
namespace {

constexpr int kDoubleDigits = 15;

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::size_t number_end(std::string_view s, std::size_t i) {
  std::size_t e = i;
  while (e < s.size()) {
    const char c = s[e];
    // Letters are taken whole, so a token such as 1e5x or 0x1F ends only at a non-word character.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
        c == '#') {
      ++e;
    } else if ((c == '+' || c == '-') && (s[e - 1] == 'E' || s[e - 1] == 'e') && e + 1 < s.size() &&
               digit(s[e + 1]) && digit(s[i]) &&
               !(s.size() > i + 1 && (s[i + 1] == 'x' || s[i + 1] == 'X'))) {
      // A sign is part of the literal only after an E, before a digit, in a literal that starts
      // with a digit and is not 0x-prefixed: 1.5e-3 ends after the 3, while 0x1e-3 stops at the
      // minus.
      ++e;
    } else {
      break;
    }
  }
  return e;
}

std::optional<std::string> exact_number_literal(std::string_view token, bool negative) {
  // Digits, at most one point, then an optional exponent; anything else
  // (a hex literal, a malformed token) is left to SQLite.
  std::size_t i = 0;
  int significant = 0;
  bool point = false;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '.' && !point) {
      point = true;
    } else if (digit(c)) {
      // Leading zeros, also those just after the point, are not significant: 0.000123 counts 3.
      if (significant > 0 || c != '0') ++significant;
    } else {
      break;
    }
  }
  bool exponent = false;
  if (i < token.size()) {
    // After the mantissa must come E, an optional sign and at least one digit; a second point or a
    // bare E gives none.
    if (token[i] != 'E' && token[i] != 'e') return std::nullopt;
    std::size_t j = i + 1;
    if (j < token.size() && (token[j] == '+' || token[j] == '-')) ++j;
    if (j == token.size()) return std::nullopt;
    for (; j < token.size(); ++j)
      if (!digit(token[j])) return std::nullopt;
    exponent = true;
  }
  if (significant <= kDoubleDigits) return std::nullopt;
  // An integer that fits int64 with its sign stays as it is: 9223372036854775808 passes when
  // negative, 99999999999999999999 does not.
  if (!point && !exponent) {
    const std::string signed_text = (negative ? "-" : "") + std::string(token);
    std::int64_t v = 0;
    const char* last = signed_text.data() + signed_text.size();
    auto [p, ec] = std::from_chars(signed_text.data(), last, v);
    if (ec == std::errc() && p == last) return std::nullopt;
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out = "X'";
  if (negative) out += "2D";
  for (unsigned char c : token) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out + "'";
}

}  // namespace dmserver
