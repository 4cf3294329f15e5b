/*
 * Serves length and content reads for LOBs bound to a connection. Each read resolves the
 * connection's session through openSession, then passes the current new-LOB flag to the session
 * call. A failed call is turned into the connection's own failure. Once detached, or while the
 * connection is closed, reads fail with a closed-connection error or the connection's closing
 * reason. newLobFlag keeps answering from the stored flag.
 */
#include "connection_lobs.h"

#include "dm/dm_connection.h"
#include "dm/errors/dm_error.h"
#include "dm/session/access.h"

namespace dm {

void ConnectionLobs::detach() {
  // The live flag is copied before the pointer is dropped, so newLobFlag still answers after the
  // connection is destroyed.
  if (conn_ != nullptr) newLobFlag_ = conn_->NewLobFlag;
  conn_ = nullptr;
}

// Reads through conn_ without a null test; newLobFlag makes that test before calling this.
bool ConnectionLobs::liveFlag() const { return conn_->NewLobFlag; }

sqldb::Result<session::Access*> ConnectionLobs::openSession() const {
  if (conn_ == nullptr) {
    return sqldb::fail(
        sqldb::Error::wrap(sqldb::bad_connection_error(), "the LOB's connection is closed: "));
  }
  if (conn_->isClosed()) return sqldb::fail(conn_->closedReason());
  session::Access* a = conn_->sessionAccess();
  // A connection that is open but has no statement session also answers its closing reason.
  if (a == nullptr) return sqldb::fail(conn_->closedReason());
  return a;
}

sqldb::Result<std::int64_t> ConnectionLobs::lobLength(const session::LobLocation& lob) {
  SQLDB_ASSIGN_OR_RETURN(session::Access * a, openSession());
  auto n = a->lobLength(lob, conn_->NewLobFlag);
  if (!n) return sqldb::fail(conn_->failureFor(n.error()));
  return *n;
}

sqldb::Result<std::string> ConnectionLobs::readBlob(session::LobLocation& lob, std::int32_t start,
                                                    std::int32_t length) {
  SQLDB_ASSIGN_OR_RETURN(session::Access * a, openSession());
  auto r = a->readBlob(lob, start, length, conn_->NewLobFlag);
  if (!r) return sqldb::fail(conn_->failureFor(r.error()));
  return std::move(*r);
}

sqldb::Result<std::string> ConnectionLobs::readClob(session::LobLocation& lob, std::int32_t start,
                                                    std::int32_t length, std::string_view charset) {
  SQLDB_ASSIGN_OR_RETURN(session::Access * a, openSession());
  session::TextContext text;
  text.charset = std::string(charset);
  auto r = a->readClob(lob, start, length, text, conn_->NewLobFlag);
  if (!r) return sqldb::fail(conn_->failureFor(r.error()));
  return std::move(*r);
}

}  // namespace dm
