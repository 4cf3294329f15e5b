#pragma once
// Small text helpers the driver's text path and its callers share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dm::sqltext {

struct StringUtil {
  // ASCII case folding throughout.
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
  static bool StartWithIgnoreCase(std::string_view s, std::string_view prefix);
  // Not empty, and every byte 0 to 9.
  static bool IsDigit(std::string_view s);
  // Trimmed; a non-empty result ends in "/".
  static std::string FormatDir(std::string_view dir);
  // Trimmed, without a leading 0x; an odd digit count gets a leading "0".
  // A text that is not all hexadecimal digits gives its own bytes.
  static std::string HexStringToBytes(std::string_view s);
  // Lower-case digits, after "0x" when `prefix` (no bytes: empty text).
  static std::string BytesToHexString(std::string_view bytes, bool prefix);
  // Every `quote` in `name` doubled.
  static std::string processQuoteOfName(std::string_view name, std::string_view quote);
  // Local time as "YYYY-MM-DD hh:mm:ss".
  static std::string FormatTime();
  // From the first `open` up to (not including) the last `close`; only one
  // of them found: from it to the end, or from the start up to it. A last
  // close before the first open counts as not found.
  static std::string SubstringBetween(std::string_view s, std::string_view open,
                                      std::string_view close);
  static std::string LineSeparator() { return "\n"; }
  // Cut at every character of `separators`; a text that begins with the
  // whole separators text is not cut inside that beginning.
  static std::vector<std::string> Split(std::string_view s, std::string_view separators);
  // Euclid on 32-bit values; 1 when either is 0.
  static std::int32_t GCD(std::int32_t m, std::int32_t n);
};

}  // namespace dm::sqltext
