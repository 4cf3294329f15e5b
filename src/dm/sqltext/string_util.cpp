/*
 * ASCII-only text helpers as stateless static functions: case-insensitive comparison, a digit
 * check, directory formatting, hexadecimal conversion both ways, quote doubling, a local time
 * stamp, a cut between two markers, splitting at separator characters and a greatest common
 * divisor. The private `lower`, `trim` and `hexValue` serve more than one of them.
 */
#include "dm/sqltext/string_util.h"

#include <ctime>

namespace dm::sqltext {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Adds the vertical tab to the usual blanks; used by `trim` on both ends.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// -1 marks a byte that is not a hexadecimal digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only A..Z are folded; bytes from 0x80 up compare as they are.
bool StringUtil::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool StringUtil::StartWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool StringUtil::IsDigit(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string StringUtil::FormatDir(std::string_view dir) {
  std::string out(trim(dir));
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

// Example: "0xABC" has an odd count, so "A" becomes byte 0x0A and "BC" byte 0xBC; "0x" alone gives
// an empty text. With any non-hexadecimal byte the trimmed text without its 0x comes back, so "
// 0xZZ " gives "ZZ".
std::string StringUtil::HexStringToBytes(std::string_view s) {
  s = trim(s);
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  for (char c : s)
    if (hexValue(c) < 0) return std::string(s);
  std::string out;
  out.reserve(s.size() / 2 + 1);
  std::size_t i = 0;
  if (s.size() % 2 == 1) {
    out.push_back(static_cast<char>(hexValue(s[0])));
    i = 1;
  }
  for (; i < s.size(); i += 2)
    out.push_back(static_cast<char>(hexValue(s[i]) * 16 + hexValue(s[i + 1])));
  return out;
}

// High nibble first: byte 0xA5 gives "a5".
std::string StringUtil::BytesToHexString(std::string_view bytes, bool prefix) {
  if (bytes.empty()) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = prefix ? "0x" : "";
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// Example: name `a"b` with quote `"` gives `a""b`. Each search resumes after the previous match,
// so matches never overlap.
std::string StringUtil::processQuoteOfName(std::string_view name, std::string_view quote) {
  if (name.empty() || quote.empty()) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  std::size_t from = 0;
  for (std::size_t at; (at = name.find(quote, from)) != std::string_view::npos;) {
    out.append(name.substr(from, at + quote.size() - from));
    out.append(quote);
    from = at + quote.size();
  }
  out.append(name.substr(from));
  return out;
}

std::string StringUtil::FormatTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  // "YYYY-MM-DD hh:mm:ss" is 19 characters and fits the buffer; `localtime_r` is the POSIX call.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

// The result includes the open marker. Example: "f(a(b))" with "(" and ")" gives "(a(b)". An empty
// marker counts as not found.
std::string StringUtil::SubstringBetween(std::string_view s, std::string_view open,
                                         std::string_view close) {
  constexpr auto npos = std::string_view::npos;
  if (s.empty()) return {};
  std::size_t i = open.empty() ? npos : s.find(open);
  std::size_t j = close.empty() ? npos : s.rfind(close);
  // The last close before the first open encloses nothing.
  if (i != npos && j != npos && j < i) j = npos;
  if (i == npos && j == npos) return {};
  if (i == npos) return std::string(s.substr(0, j));
  if (j == npos) return std::string(s.substr(i));
  return std::string(s.substr(i, j - i));
}

// Example: "a,,b" with "," gives "a", "", "b". If the text begins with the whole separators text,
// those bytes stay in the first piece: ",a,b" gives ",a" and "b". An empty text gives one empty
// piece.
std::vector<std::string> StringUtil::Split(std::string_view s, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t from = 0;
  std::size_t scan = !separators.empty() && s.starts_with(separators) ? separators.size() : 0;
  for (; scan < s.size(); ++scan) {
    if (separators.find(s[scan]) == std::string_view::npos) continue;
    out.emplace_back(s.substr(from, scan - from));
    from = scan + 1;
  }
  out.emplace_back(s.substr(from));
  return out;
}

// Example: (12, 18) runs 12, 6, 0 and gives 6. With negative inputs the result can be negative:
// (-12, 8) gives -4.
std::int32_t StringUtil::GCD(std::int32_t m, std::int32_t n) {
  if (m == 0 || n == 0) return 1;
  while (n != 0) {
    // INT32_MIN % -1 overflows; the remainder of any division by -1 is 0.
    const std::int32_t r = n == -1 ? 0 : m % n;
    m = n;
    n = r;
  }
  return m;
}

}  // namespace dm::sqltext
