/*
 * Classifies the sites a cluster reports and tells whether any OK site lies earlier in a group
 * than the endpoint in use.
 */
#include "dm/ha/dsc_sites.h"

#include <cctype>

namespace dm::ha {

std::int32_t siteStatus(std::string_view text) {
  // Only exactly two characters match, so "ok" and "Ok" count but " OK" does not.
  if (text.size() == 2 && std::toupper(static_cast<unsigned char>(text[0])) == 'O' &&
      std::toupper(static_cast<unsigned char>(text[1])) == 'K') {
    return kEpStatusOk;
  }
  return kEpStatusOther;
}

std::optional<std::size_t> positionOf(std::span<const Address> group, std::string_view host,
                                      std::int32_t port) {
  for (std::size_t i = 0; i < group.size(); ++i) {
    // The first match wins, so a duplicated address yields its earliest index.
    if (group[i].host == host && group[i].port == port) return i;
  }
  return std::nullopt;
}

bool preferredSiteUp(std::span<const DscSite> sites, std::span<const Address> group,
                     std::size_t inUse) {
  for (const DscSite& site : sites) {
    if (site.epStatus != kEpStatusOk) continue;
    auto at = positionOf(group, site.host, site.port);
    // Sites absent from the group are ignored, and a site at position `inUse` itself does not
    // count.
    if (at && *at < inUse) return true;
  }
  return false;
}

}  // namespace dm::ha
