#pragma once
// schemaListFlag: the value behind -schema. The defaults hold until the
// option is first given; from then on every occurrence adds its
// comma-separated names.

#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "rowtally/list_flag.h"

namespace rowtally {

class schemaListFlag final : public cli::FlagValue {
 public:
  // Each default trimmed; empty ones dropped.
  explicit schemaListFlag(const std::vector<std::string>& defaults);

  // First call: drops the defaults. Every call: splits at commas, trims, and
  // appends the non-empty pieces. Never fails.
  sqldb::Result<void> set(std::string_view value) override;
  // The values joined with ",".
  std::string string() const override;
  std::string type_name() const override { return "value"; }

  // The list for the run: trimmed, empty values dropped, and a value dropped
  // when its upper-case form equals an earlier one's (the first form wins).
  std::vector<std::string> Values() const;

  const std::vector<std::string>& values() const { return values_; }
  bool was_set() const { return set_; }

 private:
  std::vector<std::string> values_;
  bool set_ = false;
};

}  // namespace rowtally
