/*
 * Default Transport behaviour: deadlines are ignored, and start_tls fails with an error.
 */
#include "dm/session/transport.h"

namespace dm::session {

void Transport::set_deadline(std::optional<std::chrono::steady_clock::time_point>) {}

sqldb::Result<void> Transport::start_tls(const TlsOptions&, bool) {
  return sqldb::fail(sqldb::Error("TLS is not available on this transport"));
}

}  // namespace dm::session
