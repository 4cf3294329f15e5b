#pragma once
// The SessionSecurity that real sessions use: dm/security's key pair over
// the fixed group, SymmCipher and the external cipher hook.

#include <memory>

#include "dm/session/session_security.h"

namespace dm::session {

std::unique_ptr<SessionSecurity> make_default_security();

}  // namespace dm::session
