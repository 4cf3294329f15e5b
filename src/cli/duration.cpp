/*
 * Parses and prints durations held as nanoseconds. parse_duration reads an optional sign and then
 * one or more number-unit pairs. It converts each pair to nanoseconds and adds them up, checking
 * every step against the signed 64-bit maximum. format_duration does the reverse: below a second
 * it uses a single unit, and from one second up it uses the h/m/s form.
 */
#include "cli/duration.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace cli {
namespace {

using sqldb::Error;
using sqldb::fail;

// Cap for the unsigned running sums: the largest value that still fits a signed 64-bit nanosecond
// count.
constexpr std::uint64_t kMaxNs =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t unit_ns(std::string_view u) {
  if (u == "ns") return 1;
  // Accepts "us" and two byte spellings of the micro unit.
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000ULL;
  if (u == "h") return 3'600'000'000'000ULL;
  // 0 marks an unknown unit, which the caller turns into an error.
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

sqldb::Result<std::chrono::nanoseconds> parse_duration(std::string_view text) {
  auto invalid = [&] { return fail(Error(fmt::format("time: invalid duration \"{}\"", text))); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", with or without a sign, is the only number accepted without a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!is_digit(s[0]) && s[0] != '.') return invalid();
    // Integer part, kept exact; the fraction is scaled by the unit below.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    bool overflow = false;
    while (i < s.size() && is_digit(s[i])) {
      // Checked before the multiply. Once whole passes this bound the next digit could overflow,
      // so the flag is set and the remaining digits are still consumed. The error is raised only
      // after the whole number has been read.
      if (whole > (kMaxNs - 9) / 10) overflow = true;
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++i;
    }
    bool had_whole = i > 0;
    std::uint64_t frac = 0, scale = 1;
    bool had_frac = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      std::size_t start = i;
      while (i < s.size() && is_digit(s[i])) {
        if (scale < 1'000'000'000'000'000'000ULL) {  // extra digits cannot matter
          frac = frac * 10 + static_cast<std::uint64_t>(s[i] - '0');
          scale *= 10;
        }
        ++i;
      }
      had_frac = i > start;
    }
    // A dot with no digit on either side is rejected, while ".5s" and "5.s" are accepted.
    if (!had_whole && !had_frac) return invalid();
    if (overflow) return invalid();
    std::size_t u = i;
    while (u < s.size() && s[u] != '.' && !is_digit(s[u])) ++u;
    // The unit runs up to the next digit or dot, so "1h30m" splits into "h" and then the number
    // 30.
    std::string_view unit = s.substr(i, u - i);
    if (unit.empty()) {
      return fail(Error(fmt::format("time: missing unit in duration \"{}\"", text)));
    }
    std::uint64_t mul = unit_ns(unit);
    if (mul == 0) {
      return fail(Error(fmt::format("time: unknown unit \"{}\" in duration \"{}\"", unit, text)));
    }
    if (whole > kMaxNs / mul) return invalid();
    // Example: for "1.5h", whole 1 × 3.6e12 ns plus frac 5 × (3.6e12 / 10) = 1.8e12 gives 5.4e12
    // ns.
    std::uint64_t v = whole * mul;
    if (frac > 0) {
      v += static_cast<std::uint64_t>(static_cast<long double>(frac) *
                                      (static_cast<long double>(mul) / scale));
    }
    // Both the pair and the running total stay within kMaxNs, so the cast to int64 below cannot
    // wrap.
    if (v > kMaxNs || total > kMaxNs - v) return invalid();
    total += v;
    s.remove_prefix(u);
  }
  auto signed_total = static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(neg ? -signed_total : signed_total);
}

std::string format_duration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The magnitude is computed in unsigned arithmetic, so negating the most negative count does not
  // overflow.
  std::uint64_t u = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  // Pads the remainder to its full digit width and then drops trailing zeros: 500 with 3 digits
  // gives ".5", and 0 gives nothing.
  auto frac_text = [](std::uint64_t frac, int digits) {
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f.empty() ? std::string() : "." + f;
  };
  // Example: 250000000 ns gives "250ms", and 1500 ns gives "1.5" followed by the micro unit.
  if (u < 1'000'000'000ULL) {
    if (u < 1'000) return fmt::format("{}{}ns", sign, u);
    if (u < 1'000'000)
      return fmt::format("{}{}{}\xC2\xB5s", sign, u / 1'000, frac_text(u % 1'000, 3));
    return fmt::format("{}{}{}ms", sign, u / 1'000'000, frac_text(u % 1'000'000, 6));
  }
  // Example: 5400.5 s gives "1h30m0.5s". Zero parts are dropped only from the front, so 3600 s
  // gives "1h0m0s".
  std::uint64_t secs = u / 1'000'000'000ULL;
  std::string s = fmt::format("{}{}s", secs % 60, frac_text(u % 1'000'000'000ULL, 9));
  std::uint64_t mins = secs / 60;
  if (mins == 0) return sign + s;
  std::uint64_t hours = mins / 60;
  s = fmt::format("{}m", mins % 60) + s;
  if (hours == 0) return sign + s;
  return fmt::format("{}{}h", sign, hours) + s;
}

}  // namespace cli
