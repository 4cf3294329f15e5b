/*
 * Builds endpoint groups: newEPGroup stores endpoints with a random start position, and
 * newAddressGroup wraps one host and port in a single-endpoint group.
 */
#include "dm/config/endpoint.h"

#include <limits>
#include <random>

namespace dm::config {

epGroup::epGroup(std::string name, std::vector<std::shared_ptr<ep>> epList, std::int32_t epStartPos)
    : name(std::move(name)), epList(std::move(epList)), epStartPos(epStartPos) {}

std::shared_ptr<epGroup> newEPGroup(std::string name, std::vector<std::shared_ptr<ep>> eps) {
  std::int32_t start = -1;
  if (!eps.empty()) {
    thread_local std::minstd_rand rng{std::random_device{}()};
    std::uniform_int_distribution<std::int32_t> pick(0, static_cast<std::int32_t>(eps.size()) - 1);
    // The start is one below a random index, so it ranges from -1 to size-2; an empty list keeps
    // -1.
    start = pick(rng) - 1;
  }
  return std::make_shared<epGroup>(std::move(name), std::move(eps), start);
}

std::shared_ptr<epGroup> newAddressGroup(const std::string& host, std::int32_t port) {
  auto e = std::make_shared<ep>(host, port);
  e->serverMode = -1;
  e->serverStatus = -1;
  e->sort = std::numeric_limits<std::int32_t>::max();
  // A ':' marks an IPv6 host, so "::1" with port 5236 is named "[::1]:5236".
  bool v6 = host.find(':') != std::string::npos;
  std::string name = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  return newEPGroup(std::move(name), {std::move(e)});
}

}  // namespace dm::config
