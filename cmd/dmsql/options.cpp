/*
 * Registers dmsql's flags on a FlagSet and keeps, in Options, pointers to the storage the set
 * owns, so values are read through them once the set has parsed the arguments. The DSN is held in
 * a masked flag, and DM_HOME is added only when no earlier registration made it.
 */
#include "dmsql/options.h"

#include "cli/secret_mask.h"
#include "dm/config/dsn.h"

namespace dmsql {

// The default DSN goes into the masked flag together with maskDSN, which the flag uses to show its
// value with the password hidden.
Options::Options(std::string dsn_default) : dm_dsn(std::move(dsn_default), dm::config::maskDSN) {}

void define_options(cli::FlagSet& set, Options& opts) {
  // The mask is registered before any flag, so any DSN quoted back from the arguments, in an error
  // for one, already has its password hidden.
  cli::add_secret_mask(dm::config::maskDSN);
  set.var(opts.dm_dsn, "dm-dsn", "DM DSN (dm://user:pass@host:port?schema=NAME)");
  opts.execute = set.string_var("e", "", "statements to run; standard input when not given");
  opts.timeout = set.duration_var("timeout", std::chrono::nanoseconds::zero(),
                                  "time limit for the whole run (0: none)");
  opts.force = set.bool_var("force", false, "go on after a failing statement");
  // -f has storage of its own; Options::forced reads -force and -f together, so either one turns
  // force on.
  opts.force_short = set.bool_var("f", false, "same as -force");
  opts.verbose = set.bool_var(
      "v", false,
      "report affected rows and whole driver errors (call stacks included) on standard error");
  opts.version = set.bool_var("version", false, "print the version and exit");
  // The DM driver's login security normally registers -DM_HOME first; the
  // option is still accepted when it has not.
  if (!set.lookup("DM_HOME")) set.string_var("DM_HOME", "", "Where DMDB installed");
}

}  // namespace dmsql
