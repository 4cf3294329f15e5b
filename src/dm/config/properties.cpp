/*
 * Implements the case-insensitive key/value set: every store and every lookup through find()
 * lower-cases the key, and each typed getter reads the raw value and falls back to the caller's
 * default when it is missing, empty or unreadable. parseDecimal accepts only an optional sign
 * followed by digits and detects 64-bit overflow itself.
 */
#include "dm/config/properties.h"

#include <limits>

#include "dm/config/text_util.h"

namespace dm::config {

namespace {

// Parses an optional sign followed by digits only; nullopt on anything else
// or on overflow of 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!isDigits(s)) return std::nullopt;
  // Accumulate negatively so the minimum value fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  for (char c : s) {
    int d = c - '0';
    // Checks v * 10 - d >= kMin without overflowing. For "-9223372036854775808" the last step has
    // v = -922337203685477580 and d = 8, and (kMin + 8) / 10 equals v, so the step is allowed and
    // v becomes kMin.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (negative) return v;
  // The minimum has no positive counterpart: "9223372036854775808" without '-' reaches kMin here
  // and is rejected.
  if (v == kMin) return std::nullopt;
  return -v;
}

}  // namespace

const std::string* Properties::find(std::string_view key) const {
  auto it = pairs_.find(toLowerAscii(key));
  return it == pairs_.end() ? nullptr : &it->second;
}

std::string Properties::GetString(std::string_view key, std::string_view def) const {
  const std::string* v = find(key);
  if (v == nullptr || v->empty()) return std::string(def);
  return *v;
}

std::string Properties::GetTrimString(std::string_view key, std::string_view def) const {
  const std::string* v = find(key);
  if (v == nullptr || v->empty()) return std::string(def);
  return std::string(trimSpace(*v));
}

std::int64_t Properties::GetInt(std::string_view key, std::int64_t def, std::int64_t min,
                                std::int64_t max) const {
  const std::string* v = find(key);
  if (v == nullptr || v->empty()) return def;
  std::optional<std::int64_t> n = parseDecimal(*v);
  // A value out of range gives def, not the nearest bound: with min 1 and max 65535, "70000"
  // returns def.
  if (!n || *n < min || *n > max) return def;
  return *n;
}

bool Properties::GetBool(std::string_view key, bool def) const {
  const std::string* v = find(key);
  // Unlike the other getters, an empty value is not treated as missing here; it matches none of
  // the spellings and so also yields def.
  if (v == nullptr) return def;
  const std::string& s = *v;
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    return false;
  }
  return def;
}

std::vector<std::string> Properties::GetStringArray(std::string_view key,
                                                    std::vector<std::string> def) const {
  const std::string* v = find(key);
  if (v == nullptr) return def;
  std::vector<std::string> out;
  std::string_view rest = *v;
  for (;;) {
    std::size_t comma = rest.find(',');
    // With no comma, substr(0, npos) takes the whole rest, so "a,,b" gives "a", "", "b" and a
    // trailing comma adds an empty last element.
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<std::string> Properties::Get(std::string_view key) const {
  const std::string* v = find(key);
  if (v == nullptr) return std::nullopt;
  return *v;
}

bool Properties::Has(std::string_view key) const { return find(key) != nullptr; }

void Properties::Set(std::string_view key, std::string_view value) {
  pairs_.insert_or_assign(toLowerAscii(key), std::string(value));
}

void Properties::SetIfNotExist(std::string_view key, std::string_view value) {
  // try_emplace leaves an existing value untouched.
  pairs_.try_emplace(toLowerAscii(key), std::string(value));
}

void Properties::SetDiffProperties(const Properties& other) {
  // Keys of other are already lower-cased, so they are copied without converting again.
  for (const auto& [k, v] : other.pairs_) pairs_.try_emplace(k, v);
}

void Properties::SetProperties(const Properties& other) {
  for (const auto& [k, v] : other.pairs_) pairs_.insert_or_assign(k, v);
}

}  // namespace dm::config
