/*
 * Holds the -schema values: the constructor's defaults, replaced on the first set() call and
 * appended to on later ones. Values() builds the run's list from them.
 */
#include "rowtally/schema_list_flag.h"

#include <unordered_set>

#include "comparecounts/compare.h"

namespace rowtally {

schemaListFlag::schemaListFlag(const std::vector<std::string>& defaults) {
  for (const auto& d : defaults) {
    std::string v = trim_space(d);
    if (!v.empty()) values_.push_back(std::move(v));
  }
}

sqldb::Result<void> schemaListFlag::set(std::string_view value) {
  // Because set_ is checked, the defaults are dropped only once, so "-schema a -schema b" keeps
  // both a and b.
  if (!set_) {
    values_.clear();
    set_ = true;
  }
  append_list_items(value, values_);
  return sqldb::ok();
}

std::string schemaListFlag::string() const { return join_list(values_); }

std::vector<std::string> schemaListFlag::Values() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& raw : values_) {
    std::string v = trim_space(raw);
    if (v.empty()) continue;
    // Duplicates are compared by upper-case form, so "Demo" followed by "DEMO" keeps only "Demo".
    if (!seen.insert(comparecounts::to_upper(v)).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace rowtally
