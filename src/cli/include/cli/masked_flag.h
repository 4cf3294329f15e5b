#pragma once
// A text option whose value may carry a secret (a DSN with its password):
// the value is kept as given, and the usage listing shows it only through
// the mask function.

#include <string>
#include <string_view>
#include <utility>

#include "cli/flag_set.h"

namespace cli {

class MaskedFlag final : public FlagValue {
 public:
  using Mask = std::string (*)(std::string_view);

  MaskedFlag(std::string value, Mask mask) : value_(std::move(value)), mask_(mask) {}
  sqldb::Result<void> set(std::string_view text) override {
    value_ = std::string(text);
    return sqldb::ok();
  }
  std::string string() const override { return mask_(value_); }
  std::string type_name() const override { return "string"; }
  const std::string& value() const { return value_; }

 private:
  std::string value_;
  Mask mask_;
};

}  // namespace cli
