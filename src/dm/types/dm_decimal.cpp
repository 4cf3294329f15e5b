/*
 * Implements DmDecimal, a decimal held as a sign, a string of decimal digits and a power-of-ten
 * weight, worth sign × digits × 10^weight. Text, integers and doubles are parsed by parseExact
 * into an Exact, which fromExact strips of leading zeros, whose trailing zeros it folds into the
 * weight, and which it pads so the weight and digit count are both even, letting the digits split
 * into base-100 pairs. encodeDecimal writes that form as a head byte carrying sign and base-100
 * exponent, one byte per pair and, for negatives, an end mark; wireDigits reads it back for
 * decodeDecimal and decimalWireText. plainText renders digits and weight as text, and Scan, Value
 * and encodeTo link the type to generic values and binds.
 */
#include "dm/types/dm_decimal.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace dm::types {

namespace {

// Limits: 38 significant digits on the integer path, 20 base-100 pairs on the wire, and a base-100
// exponent from -63 to 62.
constexpr std::size_t kMaxIntegerDigits = 38;
constexpr std::size_t kMaxPairs = 20;
constexpr int kMinExponent = -63;
constexpr int kMaxExponent = 62;
// This byte alone is zero's whole wire form; kNegativeEnd follows a negative value's pairs.
constexpr std::uint8_t kZeroByte = 0x80;
constexpr std::uint8_t kNegativeEnd = 102;
// A value whose magnitude lies this far outside the wire range is refused
// when made, so that its text form stays small.
constexpr std::int64_t kMaxMagnitudeDigits = 400;
// Longer input text is refused before any parsing.
constexpr std::size_t kMaxTextLength = 4096;

// A number as read from text: magnitude digits (leading zeros allowed) and
// a power of ten.
struct Exact {
  bool negative = false;
  std::string digits;
  // Each digit after the point lowers exp10 by one, so "12.5" is digits "125" with exp10 -1.
  std::int64_t exp10 = 0;
};

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds every base, so any other character fails the test in radixDigits.
  return 99;
}

// An integer in base 2, 8 or 16 as decimal digits, exactly.
std::optional<std::string> radixDigits(std::string_view s, int base) {
  if (s.empty()) return std::nullopt;
  // Grows a decimal number one input digit at a time by multiplying by the base, adding the digit
  // and carrying upward; "ff" in base 16 goes 15, then 15 × 16 + 15 = 255.
  std::string dec = "0";  // least significant digit first
  for (char c : s) {
    const int d = digitValue(c);
    if (d >= base) return std::nullopt;
    int carry = d;
    for (char& x : dec) {
      const int v = (x - '0') * base + carry;
      x = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry > 0) {
      dec.push_back(static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  }
  // Reversed to most significant first; leading zeros are left for fromExact to strip.
  return std::string(dec.rbegin(), dec.rend());
}

// Accepts an optional sign, then 0x, 0b or 0o with radix digits only, or decimal digits with an
// optional point and exponent; ".5" and "5." pass, while a bare point or "1e" does not.
std::optional<Exact> parseExact(std::string_view s) {
  s = trimSpace(s);
  if (s.empty() || s.size() > kMaxTextLength) return std::nullopt;
  Exact n;
  if (s.front() == '+' || s.front() == '-') {
    n.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The prefix needs a digit after it: "0x" alone is read as decimal and fails at the 'x'.
  if (s.size() > 2 && s[0] == '0') {
    const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    const int base = p == 'x' ? 16 : p == 'b' ? 2 : p == 'o' ? 8 : 0;
    if (base != 0) {
      auto digits = radixDigits(s.substr(2), base);
      if (!digits) return std::nullopt;
      n.digits = std::move(*digits);
      return n;
    }
  }
  std::size_t i = 0;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, any = true) n.digits.push_back(s[i]);
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, any = true) {
      n.digits.push_back(s[i]);
      --n.exp10;
    }
  }
  if (!any) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    // An exponent needs at least one digit after the e and its sign.
    if (i == s.size()) return std::nullopt;
    std::int64_t e = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      // Beyond any representable magnitude either way; keep it bounded.
      if (e < 1'000'000'000) e = e * 10 + (s[i] - '0');
    }
    // "12.50e3" ends as digits "1250" with exp10 -2 + 3 = 1.
    n.exp10 += negExp ? -e : e;
  }
  // Any leftover character, such as an inner space or a second point, fails the whole parse.
  if (i != s.size()) return std::nullopt;
  return n;
}

// "00" to "99": the two digits of each base-100 digit.
constexpr auto kPairDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The digit pairs of a wire value, as decimal digits, up to the first byte
// that is no pair (a negative value's end mark); none for zero.
struct WireDigits {
  bool negative = false;
  std::size_t count = 0;
  // Power of ten of the last digit, as in DmDecimal.
  std::int64_t weight = 0;
  // 40 bytes, room for kMaxPairs pairs.
  char digits[2 * kMaxPairs];
};

WireDigits wireDigits(proto::ByteView bytes) {
  WireDigits w;
  // Callers reject an empty view before this read.
  const std::uint8_t head = bytes[0];
  if (head == kZeroByte || bytes.size() == 1) return w;
  w.negative = head < kZeroByte;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    // Positive pairs are stored as value + 1 and negative ones as 101 - value, so the end mark 102
    // decodes to -1 and stops the loop.
    const int p = w.negative ? 101 - bytes[i] : bytes[i] - 1;
    if (p < 0 || p > 99) break;
    std::memcpy(w.digits + w.count, &kPairDigits[2 * static_cast<std::size_t>(p)], 2);
    w.count += 2;
  }
  // Inverts the head byte, which holds exponent + 192 when positive and 63 - exponent when
  // negative, giving weight = 2 × exponent - digits. Head 194 with pairs 01 23 45 gives (194 -
  // 193) × 2 - 6 + 2 = -2, so 012345 × 10^-2 = 123.45.
  w.weight = (w.negative ? 62 - head : head - 193) * 2 - static_cast<std::int64_t>(w.count) + 2;
  return w;
}

// The length of the plain text of (-1 when negative) × digits × 10^weight.
std::size_t plainTextLength(std::string_view digits, std::int64_t weight) {
  const auto magnitude = static_cast<std::size_t>(weight < 0 ? -weight : weight);
  return digits.size() + magnitude + 3;  // an upper bound: sign, "0."
}

// Writes the plain text of (-1 when negative) × digits × 10^weight into
// `out` (plainTextLength bytes at least) and returns its length. At most
// one leading zero of the digits is dropped before the integer part, and
// one trailing zero of the fraction: the digits come in pairs, so a
// canonical value carries at most one of each.
std::size_t plainText(bool negative, std::string_view digits, std::int64_t weight, char* out) {
  char* p = out;
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  auto zeros = [&p](std::size_t n) {
    std::memset(p, '0', n);
    p += n;
  };
  if (negative) *p++ = '-';
  const std::size_t len = digits.size();
  if (weight >= 0) {
    const auto trailing = static_cast<std::size_t>(weight);
    // With no fraction a leading zero is dropped unless it is the only character: digits "05" with
    // weight 2 write "500".
    put(digits.substr(len + trailing > 1 && digits[0] == '0' ? 1 : 0));
    zeros(trailing);
    return static_cast<std::size_t>(p - out);
  }
  const auto fraction = static_cast<std::size_t>(-weight);
  // All digits fall after the point: "05" with weight -4 writes "0." then "00" then "05", that is
  // 0.0005.
  if (len <= fraction) {
    put("0.");
    zeros(fraction - len);
    put(digits);
  } else {
    const std::size_t point = len - fraction;
    // "012345" with weight -2 puts the point after four digits and skips the zero, writing 123.45.
    const std::size_t skip = point > 1 && digits[0] == '0' ? 1 : 0;
    put(digits.substr(skip, point - skip));
    *p++ = '.';
    put(digits.substr(point));
  }
  // Reached only with a fraction, so the zero dropped always lies after the point: "50" with
  // weight -2 gives 0.5.
  if (p[-1] == '0') --p;
  return static_cast<std::size_t>(p - out);
}

sqldb::Error tooLong(std::string detail) { return raise(ECGO_DATA_TOO_LONG, std::move(detail)); }

// Builds the value from exact digits; `countDigits` applies the integer
// path's digit limits.
sqldb::Result<DmDecimal> fromExact(Exact n, std::int64_t prec, std::int64_t scale,
                                   bool countDigits) {
  DmDecimal d;
  d.Valid = true;
  d.prec = prec;
  d.scale = scale;
  // Scale 129 marks a FLOAT, whose binary precision becomes decimal digits as in getFloatPrec.
  if (scale == 129) {
    d.prec = static_cast<std::int64_t>(std::round(static_cast<double>(prec) * 0.30103)) + 1;
    d.scale = -1;
  }
  std::string& t = n.digits;
  const std::size_t lead = t.find_first_not_of('0');
  // All-zero input leaves digits empty, which encodeDecimal and String treat as zero.
  if (lead == std::string::npos) return d;  // zero
  t.erase(0, lead);
  // Trailing zeros count: "1000" is four significant digits and fails a precision of 3.
  if (countDigits &&
      ((prec > 0 && t.size() > static_cast<std::size_t>(prec)) || t.size() > kMaxIntegerDigits)) {
    return sqldb::fail(tooLong(fmt::format("\t{} digits", t.size())));
  }
  std::int64_t weight = n.exp10;
  std::size_t end = t.size();
  // Trailing zeros move into the weight, keeping at least one digit: "1250" with exp10 1 becomes
  // "125" with weight 2.
  while (end > 1 && t[end - 1] == '0') {
    --end;
    ++weight;
  }
  t.resize(end);
  // The position just above the highest digit; 1e500 gives 501 and is refused.
  const std::int64_t magnitude = weight + static_cast<std::int64_t>(t.size());
  if (magnitude > kMaxMagnitudeDigits || magnitude < -kMaxMagnitudeDigits) {
    return sqldb::fail(tooLong(fmt::format("\tdecimal exponent {}", weight)));
  }
  // An odd weight gains a trailing zero and an odd count a leading one, so the digits split into
  // whole pairs: 12.5 becomes "1250" with weight -2, and 123.45 becomes "012345" with weight -2.
  if (weight % 2 != 0) {
    t.push_back('0');
    --weight;
  }
  if (t.size() % 2 != 0) t.insert(t.begin(), '0');
  d.sign = n.negative ? -1 : 1;
  d.weight = weight;
  d.digits = std::move(t);
  return d;
}

sqldb::Error notANumber(std::string_view text) {
  return raise(ECGO_DATA_CONVERTION_ERROR,
               fmt::format("\t'{}' is not a number", text.substr(0, 64)));
}

// Null gives a default DmDecimal; a custom value must be a DmDecimal and is copied; other
// alternatives fail.
struct ScanVisitor {
  sqldb::Result<DmDecimal> operator()(const sqldb::Null&) const { return DmDecimal{}; }
  sqldb::Result<DmDecimal> operator()(std::int64_t v) const { return NewDecimalFromInt64(v); }
  sqldb::Result<DmDecimal> operator()(double v) const { return NewDecimalFromFloat64(v); }
  sqldb::Result<DmDecimal> operator()(const std::string& v) const {
    return NewDecimalFromString(v);
  }
  sqldb::Result<DmDecimal> operator()(const std::shared_ptr<const sqldb::CustomValue>& v) const {
    if (const auto* d = dynamic_cast<const DmDecimal*>(v.get())) return *d;
    return sqldb::fail(raise(UNSUPPORTED_SCAN));
  }
  sqldb::Result<DmDecimal> operator()(const auto&) const {
    return sqldb::fail(raise(UNSUPPORTED_SCAN));
  }
};

}  // namespace

sqldb::Result<DmDecimal> newDecimalFromInt(std::string_view integer, std::int64_t prec,
                                           std::int64_t scale) {
  auto n = parseExact(integer);
  // Refuses a point or nonzero exponent, though "1e0" and "0x1F" still pass.
  if (!n || n->exp10 != 0) return sqldb::fail(notANumber(integer));
  return fromExact(std::move(*n), prec, scale, true);
}

sqldb::Result<DmDecimal> newDecimalFromText(std::string_view text, std::int64_t prec,
                                            std::int64_t scale) {
  auto n = parseExact(text);
  if (!n) return sqldb::fail(notANumber(text));
  return fromExact(std::move(*n), prec, scale, false);
}

sqldb::Result<DmDecimal> newDecimalFromFloat(double x, std::int64_t prec, std::int64_t scale) {
  if (!std::isfinite(x)) {
    return sqldb::fail(
        raise(ECGO_DATA_CONVERTION_ERROR, fmt::format("\t{} has no decimal value", x)));
  }
  char buf[64];
  // Without a precision, to_chars writes the shortest form that reads back as x, such as 0.1 as
  // "1e-01", which parses to digits "1" with exp10 -1.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  auto n = parseExact(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  return fromExact(std::move(*n), prec, scale, false);
}

sqldb::Result<DmDecimal> NewDecimalFromInt64(std::int64_t x) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return NewDecimalFromBigInt(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

sqldb::Result<DmDecimal> NewDecimalFromBigInt(std::string_view integer) {
  // The text length, sign included, serves as the precision, so in practice only the 38-digit cap
  // limits it.
  return newDecimalFromInt(integer, static_cast<std::int64_t>(integer.size()), 0);
}

// Precision and scale are recorded as 53 each; the float path counts no digits.
sqldb::Result<DmDecimal> NewDecimalFromFloat64(double x) { return newDecimalFromFloat(x, 53, 53); }

sqldb::Result<DmDecimal> NewDecimalFromString(std::string_view text) {
  auto n = parseExact(text);
  if (!n) return sqldb::fail(notANumber(text));
  // Precision becomes the written digit count and scale the fraction digits: "12.50" gives 4 and
  // 2.
  const std::int64_t fraction = n->exp10 < 0 ? -n->exp10 : 0;
  const auto digits = static_cast<std::int64_t>(n->digits.size());
  return fromExact(std::move(*n), digits, fraction, false);
}

sqldb::Result<void> encodeDecimal(const DmDecimal& d, proto::Bytes& out) {
  if (d.sign == 0 || d.digits.empty()) {
    out.push_back(kZeroByte);
    return sqldb::ok();
  }
  const std::size_t pairs = (d.digits.size() + 1) / 2;
  // Both weight and count are even, so this halves exactly: 123.45 gives e = 2, head 194, then
  // pair bytes 2, 24, 46.
  const std::int64_t e = (d.weight + static_cast<std::int64_t>(d.digits.size())) / 2;
  if (e < kMinExponent || e > kMaxExponent) {
    return sqldb::fail(tooLong(fmt::format("\tbase-100 exponent {}", e)));
  }
  if (pairs > kMaxPairs) {
    return sqldb::fail(tooLong(fmt::format("\t{} base-100 digit pairs", pairs)));
  }
  const bool negative = d.sign < 0;
  out.push_back(static_cast<std::uint8_t>(negative ? 63 - e : e + 192));
  for (std::size_t i = 0; i < d.digits.size(); i += 2) {
    const char hi = d.digits[i];
    // An odd final digit would pair with '0'; values from fromExact or decodeDecimal always have
    // even counts.
    const char lo = i + 1 < d.digits.size() ? d.digits[i + 1] : '0';
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') {
      return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR, "\tdecimal digits"));
    }
    const int p = (hi - '0') * 10 + (lo - '0');
    out.push_back(static_cast<std::uint8_t>(negative ? 101 - p : p + 1));
  }
  // A negative value with all 20 pairs gets no end mark; wireDigits then stops at the end of the
  // bytes.
  if (negative && pairs < kMaxPairs) out.push_back(kNegativeEnd);
  return sqldb::ok();
}

sqldb::Result<DmDecimal> decodeDecimal(proto::ByteView bytes, std::int64_t prec,
                                       std::int64_t scale) {
  if (bytes.empty() || bytes.size() > kMaxDecimalWireBytes) {
    return sqldb::fail(
        raise(ECGO_FATAL_ERROR, fmt::format("\tdecimal value of {} bytes", bytes.size())));
  }
  DmDecimal d;
  d.Valid = true;
  d.prec = prec;
  d.scale = scale;
  const WireDigits w = wireDigits(bytes);
  // Zero keeps empty digits along with the column's precision and scale.
  if (w.count == 0) return d;
  d.digits.assign(w.digits, w.count);
  d.sign = w.negative ? -1 : 1;
  d.weight = w.weight;
  return d;
}

// Returns false only for an empty or oversized view; otherwise out is overwritten with the plain
// text.
bool decimalWireText(proto::ByteView bytes, std::string& out) {
  if (bytes.empty() || bytes.size() > kMaxDecimalWireBytes) return false;
  const WireDigits w = wireDigits(bytes);
  if (w.count == 0) {
    out.assign(1, '0');
    return true;
  }
  // At most 40 digits, and a head byte bounds the weight to -168..124, so
  // plainTextLength is at most 211.
  char text[256];
  out.assign(text, plainText(w.negative, std::string_view(w.digits, w.count), w.weight, text));
  return true;
}

std::string DmDecimal::String() const {
  if (sign == 0 || digits.empty()) return "0";
  // Sized to the upper bound first, then shrunk to what plainText wrote.
  std::string s(plainTextLength(digits, weight), '\0');
  s.resize(plainText(sign < 0, digits, weight, s.data()));
  return s;
}

double DmDecimal::ToFloat64() const {
  if (sign == 0) return 0.0;
  // Builds text like "-012345e-2" and lets strtod round it to the nearest double.
  const std::string text = fmt::format("{}{}e{}", sign < 0 ? "-" : "", digits, weight);
  return std::strtod(text.c_str(), nullptr);
}

// Cuts fraction digits toward zero: 123.45 keeps "123", while 0.5 (digits "50", weight -2) leaves
// nothing and returns "0", with no sign even when negative.
std::string DmDecimal::ToBigInt() const {
  if (sign == 0 || digits.empty()) return "0";
  std::string s = digits;
  if (weight > 0) {
    s.append(static_cast<std::size_t>(weight), '0');
  } else if (weight < 0) {
    const auto f = static_cast<std::size_t>(-weight);
    s.resize(s.size() > f ? s.size() - f : 0);
  }
  const std::size_t lead = s.find_first_not_of('0');
  if (lead == std::string::npos) return "0";
  s.erase(0, lead);
  if (sign < 0) s.insert(s.begin(), '-');
  return s;
}

sqldb::Result<void> DmDecimal::Scan(const sqldb::Value& src) {
  // The assignment comes after the conversion, so a failed one leaves *this unchanged.
  SQLDB_ASSIGN_OR_RETURN(DmDecimal d, std::visit(ScanVisitor{}, src));
  *this = std::move(d);
  return sqldb::ok();
}

sqldb::Value DmDecimal::Value() const {
  // An invalid value reads as SQL null; a valid one is copied into a new shared DmDecimal.
  if (!Valid) return sqldb::Null{};
  return std::shared_ptr<const sqldb::CustomValue>(std::make_shared<DmDecimal>(*this));
}

std::int32_t DmDecimal::naturalCode() const { return DECIMAL; }

sqldb::Result<Written> DmDecimal::encodeTo(const Parameter& bind, const ValueSettings& settings,
                                           proto::Bytes& out) const {
  return fromDecimal(*this, bind, settings, out);
}

}  // namespace dm::types
