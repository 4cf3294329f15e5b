#pragma once
// The tool's options, registered on the process-wide option set.

#include <chrono>
#include <string>

#include "cli/flag_set.h"
#include "rowtally/schema_list_flag.h"

namespace rowtally {

// A text option whose value may carry a password: the usage listing shows
// it with the password masked.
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

// The DSN with the password between "user:" and the last "@" replaced by
// "xxxxx"; unchanged when it has none.
std::string mask_dsn_password(std::string_view dsn);

struct Options {
  schemaListFlag schema{{"project"}};
  DsnFlag dm_dsn;
  DsnFlag mysql_dsn;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* diff_only = nullptr;

  Options(std::string dm_default, std::string mysql_default)
      : dm_dsn(std::move(dm_default)), mysql_dsn(std::move(mysql_default)) {}
};

// The value of environment variable `name` when set and not empty, else
// `fallback`.
std::string env_or(const char* name, std::string fallback);

// Registers the five options of the tool and -DM_HOME on `set`. `opts` must
// outlive `set`'s use.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace rowtally
