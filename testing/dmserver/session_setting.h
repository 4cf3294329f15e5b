#pragma once
// ALTER SESSION SET NLS_... = '...': the session's date-time text formats
// and date language. dmsim keeps no formats of its own; it answers with the
// session-change response a DM server sends, which the driver records and
// then uses to write and read date-time text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dmserver/server_error.h"

namespace dmserver {

struct SessionSetting {
  // The statement type of the answer: one of the format types, or the date
  // language type.
  std::int16_t sql_type = 0;
  std::string format;        // the format types: the pattern as written
  std::int8_t language = 0;  // the language type: 0 Chinese, 1 English
};

// Reads "ALTER SESSION SET <name> = '<value>'" (keywords in any case).
// Fails for any other setting, a value that is not a string literal, a
// format longer than its one-byte length allows, or an unknown language.
SimResult<SessionSetting> session_setting(std::string_view dm_sql);

}  // namespace dmserver
