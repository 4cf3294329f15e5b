// TEST ONLY: rowtally with the SQLite stand-in registered as "dm".
#include "drivers/mysql/driver.h"
#include "rowtally/app.h"
#include "support/sqlite_dm/sqlite_dm_driver.h"

int main(int argc, char** argv) {
  testsupport::register_sqlite_dm_driver();
  drivers::mysql::register_driver();
  return rowtally::run(argc, argv);
}
