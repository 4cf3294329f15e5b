#include <chrono>
#include <string>

#include "cli/flag_set.h"
#include "cli/logger.h"
#include "dm/diag/diagnostics.h"
#include "dm/dm_driver.h"
#include "dm/security/dm_home_option.h"
#include "drivers/mysql/driver.h"
#include "rowtally/app.h"

int main(int argc, char** argv) {
  // The DM driver's login security owns -DM_HOME: it is listed with the tool's
  // options and its value reaches the TLS set-up through the module's setter.
  const auto& dm_home = dm::security::DmHomeOption();
  cli::command_line().func_var(dm_home.name, dm_home.usage, std::string(dm_home.defaultValue),
                               dm_home.set);
  dm::registerDmDriver();
  dm::diag::installDiagnostics();
  // The driver's log and statistics are written out however the run ends.
  constexpr auto kDiagFlushLimit = std::chrono::seconds(2);
  cli::set_exit_hook([kDiagFlushLimit] { dm::diag::flushDiagnostics(kDiagFlushLimit); });
  drivers::mysql::register_driver();
  const int status = rowtally::run(argc, argv);
  dm::diag::flushDiagnostics(kDiagFlushLimit);
  return status;
}
