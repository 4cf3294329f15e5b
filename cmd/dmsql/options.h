#pragma once
// dmsql's command-line options.

#include <chrono>
#include <string>

#include "cli/flag_set.h"

namespace dmsql {

// A text option that may carry a password: the usage listing shows it with
// the password masked.
class DsnFlag final : public cli::FlagValue {
 public:
  explicit DsnFlag(std::string v) : value_(std::move(v)) {}
  sqldb::Result<void> set(std::string_view text) override {
    value_ = std::string(text);
    return sqldb::ok();
  }
  std::string string() const override;
  std::string type_name() const override { return "string"; }
  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

// The option values; the pointers point into the FlagSet they were
// registered on and live as long as it.
struct Options {
  DsnFlag dm_dsn;
  std::string* execute = nullptr;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* force = nullptr;
  bool* force_short = nullptr;
  bool* verbose = nullptr;

  explicit Options(std::string dsn_default) : dm_dsn(std::move(dsn_default)) {}
  bool forced() const { return *force || *force_short; }
};

// Registers -dm-dsn, -e, -timeout, -force/-f, -v and -DM_HOME on `set`.
// `opts` must outlive `set`.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace dmsql
