#pragma once
// dmsql's command-line options.

#include <chrono>
#include <string>

#include "cli/flag_set.h"
#include "cli/masked_flag.h"

namespace dmsql {

// The option values; the pointers point into the FlagSet they were
// registered on and live as long as it.
struct Options {
  cli::MaskedFlag dm_dsn;  // shown with the password masked
  std::string* execute = nullptr;
  std::chrono::nanoseconds* timeout = nullptr;
  bool* force = nullptr;
  bool* force_short = nullptr;
  bool* verbose = nullptr;
  bool* version = nullptr;

  explicit Options(std::string dsn_default);
  bool forced() const { return *force || *force_short; }
};

// Registers -dm-dsn, -e, -timeout, -force/-f, -v, -version and -DM_HOME on `set`, and
// the DM DSN mask for the argument texts that are quoted back. `opts` must
// outlive `set`.
void define_options(cli::FlagSet& set, Options& opts);

}  // namespace dmsql
