#pragma once
// The tool's options, registered on the process-wide option set.

#include <chrono>
#include <string>

#include "cli/flag_set.h"
#include "cli/masked_flag.h"
#include "rowtally/schema_list_flag.h"

namespace rowtally {

// The DSN with the password between "user:" and the last "@" replaced by
// "xxxxx"; unchanged when it has none.
std::string mask_dsn_password(std::string_view dsn);

struct Options {
  schemaListFlag schema{{"project"}};
  cli::MaskedFlag dm_dsn;
  cli::MaskedFlag mysql_dsn;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* diff_only = nullptr;

  Options(std::string dm_default, std::string mysql_default)
      : dm_dsn(std::move(dm_default), mask_dsn_password),
        mysql_dsn(std::move(mysql_default), mask_dsn_password) {}
};

// The value of environment variable `name` when set and not empty, else
// `fallback`.
std::string env_or(const char* name, std::string fallback);

// Registers the five options of the tool and -DM_HOME on `set`. `opts` must
// outlive `set`'s use.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace rowtally
