#pragma once
// Option values that hold lists: repeatable, each occurrence a
// comma-separated list whose pieces are trimmed and kept when not empty.

#include <string>
#include <string_view>
#include <vector>

#include "cli/flag_set.h"

namespace rowtally {

// Appends the trimmed, non-empty pieces of the comma-separated `value`.
void append_list_items(std::string_view value, std::vector<std::string>& out);

// The values joined with ",".
std::string join_list(const std::vector<std::string>& values);

// White space trimmed from both ends.
std::string trim_space(std::string_view s);

// A list option without defaults: -include, -exclude.
class ListFlag final : public cli::FlagValue {
 public:
  sqldb::Result<void> set(std::string_view value) override {
    append_list_items(value, values_);
    return sqldb::ok();
  }
  std::string string() const override { return join_list(values_); }
  std::string type_name() const override { return "list"; }
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::vector<std::string> values_;
};

}  // namespace rowtally
