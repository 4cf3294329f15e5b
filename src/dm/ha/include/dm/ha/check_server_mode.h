#pragma once
// Whether a logged-in server fits the connector's login policy.

#include <optional>

#include "dm/ha/login_policy.h"
#include "dm/ha/server_role.h"
#include "sqldb/error.h"

namespace dm::ha {

// nullopt when the server fits; otherwise error 6091 (ECGO_INVALID_SERVER_MODE)
// naming the server's role and status. `last` is true on the final pass,
// where every mode but 1 (primary only) and 2 (standby only) takes any
// server. The caller closes a connection that does not fit.
std::optional<sqldb::Error> checkServerMode(const LoginPolicy& policy, const ServerFacts& server,
                                            bool last);

}  // namespace dm::ha
