/*
 * Formats one report line for an endpoint: the trimmed host, the port, the mode and status names,
 * and a DSC CONTROL marker.
 */
#include "dm/ha/endpoint_text.h"

#include <fmt/core.h>

namespace dm::ha {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kSpace);
  // A host made only of whitespace becomes empty.
  if (b == std::string_view::npos) return {};
  // For example, "  db1 \n" becomes "db1".
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

}  // namespace

std::string endpointText(std::string_view host, std::int32_t port, const ServerFacts& server) {
  return fmt::format("{}:{} ({}, {}{})", trim(host), port, modeName(server.mode),
                     statusName(server.status), server.dscControl ? ", DSC CONTROL" : "");
}

}  // namespace dm::ha
