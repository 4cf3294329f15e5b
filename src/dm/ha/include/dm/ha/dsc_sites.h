#pragma once
// The endpoints a DSC cluster reports about itself, and the decision to
// move a connection back to a preferred endpoint of its group.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dm::ha {

inline constexpr std::int32_t kEpStatusOk = 1;
inline constexpr std::int32_t kEpStatusOther = 2;

// One endpoint row of the cluster's catalogue.
struct DscSite {
  std::string host;
  std::int32_t port = 0;
  std::int32_t epSeqno = 0;
  std::int32_t epStatus = kEpStatusOther;  // kEpStatusOk when the cluster said OK
};

// The status of a site from the catalogue's text: OK in any case is
// kEpStatusOk, everything else kEpStatusOther.
std::int32_t siteStatus(std::string_view text);

struct Address {
  std::string host;
  std::int32_t port = 0;
};

// Position of host:port in `group`, or nullopt when it is not there.
std::optional<std::size_t> positionOf(std::span<const Address> group, std::string_view host,
                                      std::int32_t port);

// True when some site reported OK is an endpoint of `group` placed before
// position `inUse`: the connection may move back to a preferred endpoint.
bool preferredSiteUp(std::span<const DscSite> sites, std::span<const Address> group,
                     std::size_t inUse);

}  // namespace dm::ha
