// dmsql: runs MySQL-dialect statements against a DM server and prints their
// results as tab-separated text.
//
//   dmsql [-dm-dsn DSN] [-e TEXT] [-timeout 30s] [-force] [-v]  < script.sql

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/flag_set.h"
#include "dm/diag/diagnostics.h"
#include "dm/dm_driver.h"
#include "dm/security/dm_home_option.h"
#include "dmsql/app.h"

int main(int argc, char** argv) {
  // Standard output carries results and nothing else: the DM driver writes
  // a diagnostic for a failing query to standard output, so that descriptor
  // is pointed at standard error and results go to a copy of the original.
  std::FILE* out = stdout;
  if (int copy = ::dup(STDOUT_FILENO); copy >= 0) {
    if (std::FILE* f = ::fdopen(copy, "w");
        f != nullptr && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
      out = f;
    }
  }

  cli::FlagSet flags("dmsql");
  const auto& dm_home = dm::security::DmHomeOption();
  flags.func_var(dm_home.name, dm_home.usage, std::string(dm_home.defaultValue), dm_home.set);
  dm::registerDmDriver();
  dm::diag::installDiagnostics();
  const int status = dmsql::run(flags, argc, argv, stdin, out, stderr);
  // The driver's log and statistics are written out whatever the status.
  dm::diag::flushDiagnostics(std::chrono::seconds(2));
  std::fflush(out);
  return status;
}
