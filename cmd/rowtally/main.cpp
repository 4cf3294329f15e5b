#include "drivers/mysql/driver.h"
#include "rowtally/app.h"

int main(int argc, char** argv) {
  drivers::mysql::register_driver();
  return rowtally::run(argc, argv);
}
