#pragma once
// ConnectionLobs: a connection's LOB channel. LOBs read on the connection
// keep it; it reaches the connection's session while the connection is
// open, and answers the connection's closing error once it is closed or
// gone (the connection detaches it when it is destroyed).
//
// Used on the connection owner's thread, like the connection.

#include "dm/types/lob_channel.h"

namespace dm {
namespace session {
class Access;
}

class DmConnection;

class ConnectionLobs final : public types::LobChannel {
 public:
  explicit ConnectionLobs(DmConnection& conn) : conn_(&conn) {}
  void detach();

  bool newLobFlag() const override { return newLobFlag_ || (conn_ != nullptr && liveFlag()); }
  sqldb::Result<std::int64_t> lobLength(const session::LobLocation& lob) override;
  sqldb::Result<std::string> readBlob(session::LobLocation& lob, std::int32_t start,
                                      std::int32_t length) override;
  sqldb::Result<std::string> readClob(session::LobLocation& lob, std::int32_t start,
                                      std::int32_t length, std::string_view charset) override;

 private:
  bool liveFlag() const;
  sqldb::Result<session::Access*> openSession() const;

  DmConnection* conn_;
  bool newLobFlag_ = false;  // kept from the session when detached
};

}  // namespace dm
