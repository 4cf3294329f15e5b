// The connection's rewritings of statement text: escape processing and
// constant lifting, on the connection's own lexer.

#include "dm/dm_connection.h"
#include "dm/sqltext/const_lifting.h"
#include "dm/sqltext/escape.h"

namespace dm {
namespace {

constexpr std::size_t kKeptLiftedRoom = std::size_t{1} << 20;

}  // namespace

sqldb::Result<std::string> DmConnection::escape(std::string_view text) {
  return sqltext::escape(lexer_, text, settings().keyWords, BackslashEscape);
}

sqldb::Result<std::string_view> DmConnection::execOpt(std::string_view text,
                                                      session::OptParameters& params) {
  // The room follows the statements but does not keep an outsized one's.
  if (liftedRoom_.capacity() > kKeptLiftedRoom) std::string().swap(liftedRoom_);
  // The encoding the statement text itself travels in.
  const TextCodec codec = textCodec();
  return sqltext::execOpt(lexer_, text, params, codec.charset, codec.conn, BackslashEscape,
                          liftedRoom_);
}

}  // namespace dm
