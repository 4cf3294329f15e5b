/*
 * Splits comma-separated option text into trimmed, non-empty pieces appended to a caller's vector,
 * and joins such a vector back with commas; append_list_items trims each piece with trim_space.
 */
#include "rowtally/list_flag.h"

namespace rowtally {

std::string trim_space(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Example: " a, ,b" yields "a" then "b"; the blank middle piece is dropped, and text with no comma
// is one piece.
void append_list_items(std::string_view value, std::vector<std::string>& out) {
  while (true) {
    auto comma = value.find(',');
    std::string piece = trim_space(value.substr(0, comma));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

std::string join_list(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ",";
    out += values[i];
  }
  return out;
}

}  // namespace rowtally
