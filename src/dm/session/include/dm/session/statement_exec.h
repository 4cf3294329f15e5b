#pragma once
// Executing rows that hold streamed values: put-data streaming, one row
// (executeRow) and a batch of rows (executeBatch), over one Access.
//
// A value of kind stream goes ahead of its execute request: once per
// statement a pre-execute request carries the bind descriptors, then the
// value travels in put-data chunks of at most 16000 bytes, and the row
// holds the streamed placeholder. A batch sends the runs of rows without
// streams as one execute request each and every row with a stream alone.
//
// Put-data requests go out without waiting for their replies, up to
// kPutDataInFlight unread: a round trip per chunk would bound the stream by
// the latency instead of the bandwidth. The bound keeps the unread replies
// (a header and an error text at most each) within the socket buffers, so
// the server never blocks writing replies while the client blocks writing
// requests.
//
// A failed pre-execute or put-data exchange ends the operation with its
// error: the server would otherwise run the statement with a half-sent
// value. After a failed put-data reply no further chunk is sent, and the
// replies still owed are read, so the session stays usable; when the
// connection breaks instead, that error is returned.

#include <cstddef>
#include <cstdint>

#include "dm/session/access.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_requests.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::size_t kPutDataInFlight = 32;

// Streams `source` as parameter `index` of the statement.
sqldb::Result<void> putData(Access& access, std::int32_t stmt_handle, std::int16_t index,
                            StreamSource& source, bool new_lob_flag);

// `req` carries exactly one row. `pre_executed` says whether the pre-execute
// request was already sent for the statement, and is set when it is sent.
sqldb::Result<execRetInfo> executeRow(Access& access, const ExecuteRequest& req, ExecContext& ctx,
                                      SessionChanges& changes, bool& pre_executed,
                                      bool new_lob_flag);

// Every row of `req`; updateCounts holds one entry per row (-3 for rows the
// server reported failed), updateCount the sum of the positive entries.
sqldb::Result<execRetInfo> executeBatch(Access& access, const ExecuteRequest& req, ExecContext& ctx,
                                        SessionChanges& changes, bool pre_executed,
                                        bool new_lob_flag);

}  // namespace dm::session
