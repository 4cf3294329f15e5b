#pragma once
// The connector settings that making and running a connection reads. The
// connector fills them once from its parsed configuration; they are
// read-only afterwards.

#include <cstdint>
#include <string>

#include "dm/filter_switches.h"
#include "dm/ha/login_policy.h"

namespace dm {

struct ConnectSettings {
  std::string user;
  std::string password;  // never logged or shown
  // The schema set after every login, as stored (a delimited identifier when
  // it came from a DSN); empty for none.
  std::string schema;
  std::int64_t socketTimeout = 0;  // seconds bounding the TCP connect, 0 = none
  bool autoCommit = true;
  std::int64_t stmtPoolMaxSize = 15;
  std::int32_t doSwitch = 0;
  bool rwSeparate = false;
  bool alwayseAllowCommit = true;
  ha::LoginPolicy policy;
  // The filters of the connector's and its connections' chains.
  FilterSwitches filterSwitches;
};

}  // namespace dm
