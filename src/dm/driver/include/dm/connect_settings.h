#pragma once
// The connector settings that making and running a connection reads. The
// connector fills them once from its parsed configuration; they are
// read-only afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "dm/filter_switches.h"
#include "dm/ha/login_policy.h"
#include "dm/session/session_settings.h"

namespace dm {

struct ConnectSettings {
  // What the session transport needs (user, password, socket time-out,
  // encryption, compression...). Its host and port are replaced by each
  // endpoint's when a connection is made.
  session::SessionSettings session;
  // The schema set after every login, as stored (a delimited identifier when
  // it came from a DSN); empty for none.
  std::string schema;
  bool autoCommit = true;
  std::int64_t stmtPoolMaxSize = 15;
  std::int32_t doSwitch = 0;
  std::int32_t cluster = 0;  // 3: a DSC cluster
  bool rwSeparate = false;
  std::int32_t rwPercent = 25;  // the primary's share of reads, in percent
  bool rwHA = false;            // a standby read that found no rows is repeated on the primary
  bool rwIgnoreSql = false;     // every text counts as a read
  bool rwStandby = false;       // this connection is the hidden standby of a pair
  std::int64_t rwStandbyRecoverTime = 1000;  // ms between attempts to reopen the standby
  bool alwayseAllowCommit = true;
  // Statement and result-set settings.
  std::int64_t maxRows = 0;         // 0: no limit
  std::int64_t columnNameCase = 0;  // 0 as reported, 1 upper, 2 lower
  bool continueBatchOnError = false;
  std::int32_t batchAllowMaxErrors = 0;  // sent with every execution
  std::int64_t batchType = 1;            // 2: a batch runs row by row
  bool batchNotOnCall = false;           // a procedure call's batch runs row by row
  bool enRsCache = false;
  std::int64_t rsCacheSize = 20;  // MiB
  // Statement text: brace escapes rewritten, and these words quoted.
  bool escapeProcess = false;
  std::vector<std::string> keyWords;
  // Value settings.
  std::int64_t lobMode = 1;         // 2: a LOB output value is read whole when it arrives
  // BLOB and CLOB columns come as DmBlob / DmClob over their locator,
  // read on demand, instead of their whole content.
  bool lobLocator = false;
  std::int64_t compatibleMode = 0;  // 1: Oracle compatibility (decimals, LOB records)
  ha::LoginPolicy policy;
  // The filters of the connector's and its connections' chains.
  FilterSwitches filterSwitches;
};

}  // namespace dm
