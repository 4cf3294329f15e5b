#include "rowtally/schema_list_flag.h"

#include <unordered_set>

#include "comparecounts/compare.h"

namespace rowtally {

std::string trim_space(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

schemaListFlag::schemaListFlag(const std::vector<std::string>& defaults) {
  for (const auto& d : defaults) {
    std::string v = trim_space(d);
    if (!v.empty()) values_.push_back(std::move(v));
  }
}

sqldb::Result<void> schemaListFlag::set(std::string_view value) {
  if (!set_) {
    values_.clear();
    set_ = true;
  }
  while (true) {
    auto comma = value.find(',');
    std::string piece = trim_space(value.substr(0, comma));
    if (!piece.empty()) values_.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return sqldb::ok();
}

std::string schemaListFlag::string() const {
  std::string out;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i) out += ",";
    out += values_[i];
  }
  return out;
}

std::vector<std::string> schemaListFlag::Values() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& raw : values_) {
    std::string v = trim_space(raw);
    if (v.empty()) continue;
    if (!seen.insert(comparecounts::to_upper(v)).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace rowtally
