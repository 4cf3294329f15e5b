#pragma once
// What connecting needs of an endpoint group: the endpoints' addresses, the
// rotation of start positions, and each endpoint's last known status.
//
// Groups may be shared by connectors on several threads: selector() and
// refreshStatus() lock internally; sort() may read without the lock (a value
// read during a refresh only changes the order of trying).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dm/ha/server_role.h"

namespace dm::ha {

class EndpointGroup {
 public:
  virtual ~EndpointGroup() = default;
  virtual std::size_t size() const = 0;
  virtual std::string host(std::size_t index) const = 0;
  virtual std::int32_t port(std::size_t index) const = 0;
  // The endpoint order of one connection attempt (getEPSelector).
  virtual std::vector<std::size_t> selector(std::int32_t epSelector) = 0;
  // Records a login attempt's outcome (refreshStatus): the server's facts
  // and calcSort's value when alive; undetermined facts and kSortDead when not.
  virtual void refreshStatus(std::size_t index, bool alive, const ServerFacts& facts,
                             std::int32_t loginMode) = 0;
  virtual std::int32_t sort(std::size_t index) const = 0;
  // The endpoint's line for reports (String()).
  virtual std::string text(std::size_t index) const = 0;
};

// One endpoint's address and status.
struct EndpointStatus {
  std::string host;
  std::int32_t port = 0;
  bool alive = false;
  std::int64_t statusRefreshTs = 0;  // nanoseconds since 1970 of the last change
  ServerFacts facts;
  std::int32_t sort = 0;
};

// An in-memory group: the group a plain host:port address makes, and the
// stand-in wherever no service-file group is involved.
class SimpleEndpointGroup final : public EndpointGroup {
 public:
  struct Address {
    std::string host;
    std::int32_t port = 0;
  };
  // Endpoints start undetermined with the largest sort value, and the
  // rotation at a random endpoint.
  SimpleEndpointGroup(std::string name, std::vector<Address> endpoints);

  const std::string& name() const { return name_; }
  std::size_t size() const override { return eps_.size(); }
  std::string host(std::size_t index) const override { return eps_[index].host; }
  std::int32_t port(std::size_t index) const override { return eps_[index].port; }
  std::vector<std::size_t> selector(std::int32_t epSelector) override;
  void refreshStatus(std::size_t index, bool alive, const ServerFacts& facts,
                     std::int32_t loginMode) override;
  std::int32_t sort(std::size_t index) const override;
  std::string text(std::size_t index) const override;
  // A copy of one endpoint's status, taken under its lock.
  EndpointStatus status(std::size_t index) const;
  // Sets the rotation position (for a reproducible first endpoint).
  void setStartPos(std::int32_t pos);

 private:
  struct Entry {
    mutable std::mutex mu;  // guards status
    EndpointStatus status;
  };
  std::string name_;
  std::vector<EndpointStatus> eps_;  // addresses, fixed after construction
  std::vector<std::unique_ptr<Entry>> state_;
  std::mutex rotation_mu_;  // guards start_pos_
  std::int32_t start_pos_ = -1;
};

}  // namespace dm::ha
