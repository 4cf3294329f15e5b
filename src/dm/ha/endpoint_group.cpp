/*
 * Keeps an in-memory endpoint group. The addresses are fixed in eps_, each endpoint's changing
 * status sits in its own mutex-guarded Entry, and selector advances a rotation position guarded by
 * rotation_mu_. refreshStatus records login outcomes ranked by calcSort, while sort, status and
 * text read under the entry's lock.
 */
#include "dm/ha/endpoint_group.h"

#include <chrono>
#include <climits>

#include "dm/ha/calc_sort.h"
#include "dm/ha/endpoint_text.h"
#include "dm/ha/ep_selector.h"

namespace dm::ha {

SimpleEndpointGroup::SimpleEndpointGroup(std::string name, std::vector<Address> endpoints)
    : name_(std::move(name)) {
  for (auto& a : endpoints) {
    EndpointStatus s;
    s.host = std::move(a.host);
    s.port = a.port;
    // INT32_MAX ranks untried endpoints ahead of every tried one in later passes.
    s.sort = INT32_MAX;
    eps_.push_back(s);
    // Each Entry is held through unique_ptr because its mutex cannot be moved when the vector
    // grows.
    auto e = std::make_unique<Entry>();
    e->status = s;
    state_.push_back(std::move(e));
  }
  // This is a random index minus one, or -1 for an empty group.
  start_pos_ = initialStartPos(eps_.size());
}

std::vector<std::size_t> SimpleEndpointGroup::selector(std::int32_t epSelector) {
  return selectorOrder(eps_.size(), epSelector, start_pos_, rotation_mu_);
}

void SimpleEndpointGroup::refreshStatus(std::size_t index, bool alive, const ServerFacts& facts,
                                        std::int32_t loginMode) {
  // `index` must be below size().
  auto& e = *state_[index];
  std::lock_guard lock(e.mu);
  e.status.alive = alive;
  // Stored as wall-clock nanoseconds since the epoch.
  e.status.statusRefreshTs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  if (alive) {
    e.status.facts = facts;
    e.status.sort = calcSort(loginMode, facts.mode, facts.status);
  } else {
    // A dead endpoint drops its earlier facts, so its text shows an undetermined role.
    e.status.facts = ServerFacts{};
    e.status.sort = kSortDead;
  }
}

std::int32_t SimpleEndpointGroup::sort(std::size_t index) const {
  auto& e = *state_[index];
  std::lock_guard lock(e.mu);
  return e.status.sort;
}

EndpointStatus SimpleEndpointGroup::status(std::size_t index) const {
  auto& e = *state_[index];
  std::lock_guard lock(e.mu);
  return e.status;
}

std::string SimpleEndpointGroup::text(std::size_t index) const {
  // The copy is taken under the lock, so formatting runs outside it.
  const auto s = status(index);
  return endpointText(s.host, s.port, s.facts);
}

// The next selector call advances from `pos`: in a group of 4, setting 2 makes the next attempt
// start at endpoint 3, and setting 3 wraps to 0; epSelector 1 never advances it.
void SimpleEndpointGroup::setStartPos(std::int32_t pos) {
  std::lock_guard lock(rotation_mu_);
  start_pos_ = pos;
}

}  // namespace dm::ha
