#include "dm/dm_driver.h"
#include "drivers/mysql/driver.h"
#include "rowtally/app.h"

int main(int argc, char** argv) {
  dm::registerDmDriver();
  drivers::mysql::register_driver();
  return rowtally::run(argc, argv);
}
