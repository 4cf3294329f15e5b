#pragma once
// One-line description of an endpoint for reports and errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/ha/server_role.h"

namespace dm::ha {

// «10.0.0.5:5236 (PRIMARY, OPEN, DSC CONTROL)»: the trimmed host, the port,
// the mode and status names, and ", DSC CONTROL" for a control node.
std::string endpointText(std::string_view host, std::int32_t port, const ServerFacts& server);

}  // namespace dm::ha
