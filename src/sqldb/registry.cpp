/*
 * Keeps a process-wide name-to-driver map, each access under one mutex. register_driver skips null
 * drivers, and try_emplace keeps the first driver given a name. driver_names lists the names in
 * sorted map order.
 */
#include <map>
#include <mutex>

#include "sqldb/driver.h"

namespace sqldb::driver {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;  // guarded by mu
};

Registry& registry() {
  // Built on first use, so drivers can register from static initialisers before main runs.
  static Registry r;
  return r;
}

}  // namespace

void register_driver(std::string name, std::shared_ptr<Driver> driver) {
  if (!driver) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.drivers.try_emplace(std::move(name), std::move(driver));
}

std::shared_ptr<Driver> find_driver(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.drivers.find(name);
  return it == r.drivers.end() ? nullptr : it->second;
}

std::vector<std::string> driver_names() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  for (const auto& [name, _] : r.drivers) names.push_back(name);
  return names;
}

}  // namespace sqldb::driver
