/*
 * Registers a "mysql" driver whose open_connector parses the DSN with parse_dsn and hands the
 * resulting Config to a new Connector; a DSN error is returned unchanged and no Connector is made.
 */
#include "drivers/mysql/driver.h"

#include "drivers/mysql/connection.h"
#include "drivers/mysql/dsn.h"

namespace drivers::mysql {
namespace {

class Driver final : public sqldb::driver::Driver {
 public:
  sqldb::Result<std::shared_ptr<sqldb::driver::Connector>> open_connector(
      std::string_view dsn) override {
    SQLDB_ASSIGN_OR_RETURN(Config cfg, parse_dsn(dsn));
    return std::shared_ptr<sqldb::driver::Connector>(std::make_shared<Connector>(std::move(cfg)));
  }
};

}  // namespace

std::shared_ptr<sqldb::driver::Driver> make_driver() { return std::make_shared<Driver>(); }

void register_driver() { sqldb::driver::register_driver("mysql", make_driver()); }

}  // namespace drivers::mysql
