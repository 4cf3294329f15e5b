#include <string>

#include "cli/flag_set.h"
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
  drivers::mysql::register_driver();
  return rowtally::run(argc, argv);
}
