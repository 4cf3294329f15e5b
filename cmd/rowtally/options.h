#pragma once
// The tool's options, registered on the process-wide option set.

#include <chrono>
#include <string>

#include "cli/flag_set.h"
#include "cli/masked_flag.h"
#include "rowtally/schema_list_flag.h"

namespace rowtally {

// The usage listing shows each DSN through the mask of its kind.
struct Options {
  schemaListFlag schema{{"project"}};
  cli::MaskedFlag dm_dsn;
  cli::MaskedFlag mysql_dsn;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* diff_only = nullptr;

  Options(std::string dm_default, std::string mysql_default);
};

// The value of environment variable `name` when set and not empty, else
// `fallback`.
std::string env_or(const char* name, std::string fallback);

// Registers the five options of the tool and -DM_HOME on `set`, and both DSN
// masks for the argument texts the option parser quotes. `opts` must outlive
// `set`'s use.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace rowtally
