#pragma once
// Shared fixtures of the value tests: a connection with a chosen session
// encoding and the error code a failed result carries.

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/errors/dm_error.h"
#include "dm/proto/bytes.h"
#include "dm/proto/text_codec.h"
#include "dm/types/descriptor.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"

namespace dm::types::testing {

class SessionConnection : public proto::TextConnection {
 public:
  explicit SessionConnection(std::string charset) : charset(std::move(charset)) {}
  std::string_view effectiveCharset() const override { return charset; }
  std::string charset;
};

// Settings over a connection of the given session encoding.
struct Session {
  explicit Session(std::string charset) : conn(std::move(charset)) { settings.text = &conn; }
  SessionConnection conn;
  ValueSettings settings;
};

// The DmError code of a failed result; 0 on success or another error kind.
template <typename T>
std::int32_t errCode(const sqldb::Result<T>& r) {
  if (r.has_value()) return 0;
  const DmError* e = as_dm_error(r.error());
  return e == nullptr ? 0 : e->ErrCode;
}

inline Column col(std::int32_t code, std::int32_t prec = 0, std::string typeName = {}) {
  Column c;
  c.colType = code;
  c.prec = prec;
  c.typeName = std::move(typeName);
  return c;
}

inline Parameter param(std::int32_t code, std::int32_t prec = 0, std::int32_t mask = MASK_NONE) {
  Parameter p;
  p.colType = code;
  p.prec = prec;
  p.mask = mask;
  return p;
}

// A date-time field array; year, month and day 0 for a time of day.
inline DateTimeFields at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ns = 0,
                         int zone = kNoZone) {
  return DateTimeFields{y, mo, d, h, mi, s, ns, zone};
}

inline proto::Bytes bytesOf(std::string_view s) { return proto::Bytes(s.begin(), s.end()); }

}  // namespace dm::types::testing
