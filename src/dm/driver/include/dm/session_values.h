#pragma once
// The session values a connection holds: what the server reported at
// startup and login (the SessionFacts the login fills in place), and what
// later execution responses change. A fresh connection starts from the
// defaults; a new login sets the facts afresh.

#include <cstdint>

#include "dm/session/session_settings.h"

namespace dm {

struct SessionValues : session::SessionFacts {
  // The session's time zone in minutes east of UTC: the connector's when the
  // connection logs in (the login sends it), then what the server reports
  // when a statement changes it. Each connection keeps its own, so a change
  // on one session never reaches the other connections of the connector.
  std::int16_t localTimezone = 0;
  bool ReadOnly = false;
  std::int8_t OracleDateLanguage = 0;
  bool Local = false;
  std::int32_t TrxStatus = 0;
};

}  // namespace dm
