/*
 * Parsing and formatting helpers for number, boolean and hexadecimal text. parseBigFloat strips a
 * sign, then dispatches on the prefix. Decimal text goes to strtold, while base 2, 8 and 16
 * mantissas are accumulated into a long double and scaled with ldexp. parseFloat64 relies on
 * from_chars and handles sign and range itself. The private helpers trim ASCII white space,
 * compare against lower-case literals, map hex digits and read exponents.
 */
#include "dm/types/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dm::types {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Only `a` is folded to lower case, so `b` must already be lower case.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Returns 99 for a non-hex character, so a caller's `d >= base` or `> 15` test rejects it.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads an optionally signed decimal exponent; false when malformed.
bool readExponent(std::string_view s, long& exp) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Digits past the cap are still checked but no longer accumulated, so `v` cannot overflow
    // long.
    if (v < 100000000) v = v * 10 + (c - '0');  // beyond this every result is 0 or infinite
  }
  exp = neg ? -v : v;
  return true;
}

// Decimal mantissa with optional e/p exponent, via strtold for correct rounding.
std::optional<long double> parseDecimal(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // At least one digit is required before or after the point, so "." and "e5" fail.
  if (digits == 0) return std::nullopt;
  long binExp = 0;
  std::size_t mantissaEnd = i;
  // Any remaining text must be a marker followed by a valid exponent. The exponent is validated
  // before the marker is checked.
  if (i < s.size()) {
    const char e = s[i];
    long exp = 0;
    if (!readExponent(s.substr(i + 1), exp)) return std::nullopt;
    if (e == 'e' || e == 'E') {
      // With 'e', the whole text goes to strtold, which rounds the decimal exponent correctly.
      // With 'p', only the mantissa goes to strtold and ldexp scales it afterwards: "1.5p3" gives
      // 1.5, then 12.
      mantissaEnd = s.size();
    } else if (e == 'p' || e == 'P') {
      binExp = exp;
    } else {
      return std::nullopt;
    }
  }
  // The copy supplies the NUL terminator that strtold needs.
  std::string buf(s.substr(0, mantissaEnd));
  long double v = std::strtold(buf.c_str(), nullptr);
  if (binExp != 0) v = std::ldexp(v, static_cast<int>(binExp));
  return v;
}

// Mantissa in base 2, 8 or 16 with an optional p exponent.
std::optional<long double> parsePowerOfTwoBase(std::string_view s, int base, int bitsPerDigit) {
  long double mant = 0;
  long exp2 = 0;
  std::size_t i = 0;
  std::size_t digits = 0;
  bool fraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    // Only the first '.' is taken; a second one ends the mantissa and then fails the 'p' check.
    if (c == '.' && !fraction) {
      fraction = true;
      continue;
    }
    const int d = digitValue(c);
    if (d >= base) break;
    // Each fractional digit lowers exp2 by the digit's bit width. For example, "1.8" in hex gives
    // mant 24 and exp2 -4, which is 1.5.
    mant = mant * base + d;
    if (fraction) exp2 -= bitsPerDigit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'p' && s[i] != 'P') return std::nullopt;
    long exp = 0;
    if (!readExponent(s.substr(i + 1), exp)) return std::nullopt;
    exp2 += exp;
  }
  // The clamp keeps exp2 within the range of the int cast for ldexp.
  if (exp2 > 100000) exp2 = 100000;
  if (exp2 < -100000) exp2 = -100000;
  return std::ldexp(mant, static_cast<int>(exp2));
}

}  // namespace

std::optional<long double> parseBigFloat(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  std::optional<long double> v;
  // Only "inf" and "Inf" are matched exactly; other spellings fall through to parseDecimal and
  // fail. The sign is applied last, so "-0x10" gives -16.
  if (s == "inf" || s == "Inf") {
    v = HUGE_VALL;
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    v = parsePowerOfTwoBase(s.substr(2), 16, 4);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    v = parsePowerOfTwoBase(s.substr(2), 2, 1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    v = parsePowerOfTwoBase(s.substr(2), 8, 3);
  } else {
    v = parseDecimal(s);
  }
  if (!v) return std::nullopt;
  return neg ? -*v : *v;
}

std::optional<double> parseFloat64(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // The sign is stripped by hand because from_chars refuses a leading '+'. A second sign, as in
  // "+-1", is rejected.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Trailing characters reject the whole text instead of yielding a prefix.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched: decide between zero and infinity by the exponent sign.
    const bool tiny =
        s.find("e-") != std::string_view::npos || s.find("E-") != std::string_view::npos;
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  // The sign applies to zero as well, so "-0" gives -0.0.
  return neg ? -v : v;
}

namespace {
template <typename F>
void appendPlain(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Inf" : "Inf";
    return;
  }
  // Shortest fixed notation of any finite double stays under 400 characters: the largest needs 309
  // integer digits and the smallest subnormal about 326 characters.
  std::array<char, 400> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  out.append(buf.data(), res.ptr);
}
}  // namespace

void appendPlainFloat64(std::string& out, double v) { appendPlain(out, v); }
void appendPlainFloat32(std::string& out, float v) { appendPlain(out, v); }

bool textToBool(std::string_view text) {
  const std::string_view s = trimSpace(text);
  // "0" and "1" must match exactly after trimming; for example, "2" and "yes" give false, and "
  // TRUE " gives true.
  if (s == "0") return false;
  if (s == "1") return true;
  return equalsNoCase(s, "true");
}

void appendHex(std::string& out, proto::ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  // The string is resized once and then written in place, two characters per byte: {0x0A, 0xFF}
  // becomes "0AFF".
  out.resize(at + bytes.size() * 2);
  char* p = out.data() + at;
  for (const std::uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 0x0F];
  }
}

void hexTextToBytes(std::string_view text, proto::Bytes& out) {
  out.clear();
  std::string_view s = trimSpace(text);
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  for (const char c : s) {
    // The 99 sentinel exceeds 15, so a single non-hex character makes the prefix-stripped text be
    // copied as raw bytes: "0xZZ" gives the bytes "ZZ".
    if (digitValue(c) > 15) {
      out.assign(s.begin(), s.end());
      return;
    }
  }
  out.reserve((s.size() + 1) / 2);
  std::size_t i = 0;
  // With an odd digit count, the first digit becomes a byte on its own: "ABC" gives 0x0A, 0xBC.
  if (s.size() % 2 == 1) {
    out.push_back(static_cast<std::uint8_t>(digitValue(s[0])));
    i = 1;
  }
  for (; i < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(digitValue(s[i]) << 4 | digitValue(s[i + 1])));
  }
}

// Only 0x20 is removed; tabs and other white space stay.
std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace dm::types
