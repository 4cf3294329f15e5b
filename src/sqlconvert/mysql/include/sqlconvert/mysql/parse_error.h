#pragma once
// Position of a syntax error, carried as the payload of the sqldb::Error that
// the parser returns.

#include <cstdint>
#include <string>

#include "sqldb/error.h"

namespace sqlconvert::mysql {

struct ParseErrorInfo : sqldb::ErrorPayload {
  uint32_t offset = 0;  // byte offset into the parsed text
  uint32_t line = 1;    // 1-based
  uint32_t column = 1;  // 1-based, in bytes
  std::string message;  // what went wrong, e.g. "unexpected 'from'"
  std::string near;     // up to 20 characters of the text at the offset

  // "syntax error at line L, column C near 'near': message"
  std::string text() const override;
};

}  // namespace sqlconvert::mysql
