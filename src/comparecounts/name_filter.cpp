/*
 * Case-insensitive wildcard matching and the include/exclude test built on it. NameFilter::passes
 * runs matches_any over each pattern list, matches_any chooses per pattern whether to match the
 * bare table name or "schema.table", and wildcard_match does the per-character work.
 */
#include "comparecounts/name_filter.h"

#include <algorithm>

namespace comparecounts {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_any(const std::vector<std::string>& patterns, std::string_view schema,
                 std::string_view table) {
  const std::string qualified = std::string(schema) + "." + std::string(table);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
    // For schema HR and table EMPLOYEES, "hr.emp*" is tried against "HR.EMPLOYEES" and "emp*"
    // against "EMPLOYEES"; both match.
    return wildcard_match(p, p.find('.') == std::string::npos ? table : qualified);
  });
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last `*` seen. Linear
  // enough for names, and never recursive on hostile patterns.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Retry with the last star covering one more character. For "a*c" and "abc", the star first
      // covers nothing, 'c' fails against 'b', then it covers "b" and 'c' matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool NameFilter::passes(std::string_view schema, std::string_view table) const {
  // An empty include list lets every table through; exclude is applied either way.
  if (!include.empty() && !matches_any(include, schema, table)) return false;
  return !matches_any(exclude, schema, table);
}

}  // namespace comparecounts
