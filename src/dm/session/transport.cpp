#include "dm/session/transport.h"

namespace dm::session {

sqldb::Result<void> Transport::start_tls(const TlsOptions&, bool) {
  return sqldb::fail(sqldb::Error("TLS is not available on this transport"));
}

}  // namespace dm::session
