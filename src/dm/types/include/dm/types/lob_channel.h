#pragma once
// LobChannel: the way back to the server for a LOB whose content stayed
// there. A connection lends one to the values it reads and binds; the
// LOBs keep it (shared), so a LOB may outlive its connection: once the
// connection is closed every call fails with the connection's error
// instead of reaching a transport that is gone.
//
// Used by one caller at a time, like the connection it stands for.

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/session/lob_messages.h"
#include "sqldb/result.h"

namespace dm::types {

class LobChannel {
 public:
  virtual ~LobChannel() = default;
  // The connection's NewLobFlag: locators and control data carry the
  // extended location fields.
  virtual bool newLobFlag() const = 0;
  virtual sqldb::Result<std::int64_t> lobLength(const session::LobLocation& lob) = 0;
  // `length` bytes from the 0-based byte `start` (exactly that many, or an
  // error).
  virtual sqldb::Result<std::string> readBlob(session::LobLocation& lob, std::int32_t start,
                                              std::int32_t length) = 0;
  // `length` characters from the 0-based character `start`, as UTF-8;
  // the server's bytes are in `charset`.
  virtual sqldb::Result<std::string> readClob(session::LobLocation& lob, std::int32_t start,
                                              std::int32_t length, std::string_view charset) = 0;
};

}  // namespace dm::types
