#pragma once
// What the value converters read from the connection: the session encoding
// with the connection's reusable text-conversion state, the time zones, the
// compatibility and LOB modes, and the session's date-time patterns.
//
// The settings only refer to the connection's state; they must not outlive
// it and are used by one thread at a time, like the connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/proto/text_codec.h"

namespace dm::types {

class LobChannel;

struct ValueSettings {
  // The connection's conversion state; its effective character set is the
  // session encoding. Without one, `charset` is the session encoding and
  // only "UTF-8" can be decoded without an allocation per value.
  proto::TextConnection* text = nullptr;
  std::string_view charset = "UTF-8";

  std::int16_t localTimezone = 0;   // minutes east of UTC
  std::int16_t DbTimezone = 0;      // minutes
  std::int32_t compatibleMode = 0;  // 1: Oracle compatibility
  std::int32_t lobMode = 1;         // 2: LOBs are read whole at once
  // Result-set BLOB and CLOB columns come as DmBlob / DmClob over their
  // locator (read on demand) instead of their whole content.
  bool lobLocator = false;
  std::string_view FormatDate, FormatTime, FormatTimestamp, FormatTimeTZ, FormatTimestampTZ;
  std::int8_t OracleDateLanguage = 0;
  // The connection's way to LOB content left on the server (none: such
  // LOBs cannot be read, and LOBs are never passed back by reference).
  std::shared_ptr<LobChannel> lobs = nullptr;

  // The session encoding: the connection's effective character set, else
  // `charset`.
  std::string_view sessionCharset() const { return text ? text->effectiveCharset() : charset; }
};

// One value as received: none for SQL NULL; a present view (possibly empty)
// otherwise. The view points into the received window and is valid while
// that window is.
using ValueBytes = std::optional<proto::ByteView>;

}  // namespace dm::types
