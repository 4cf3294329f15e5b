#pragma once
// Writing a diagnostics writer's pending bytes out to its file, the same
// way for the driver log and the statistics.

#include <cstddef>
#include <string>
#include <string_view>

#include "dm/diag/diag_file.h"
#include "dm/diag/notice.h"
#include "dm/diag/pending_buffer.h"

namespace dm::diag {

struct WriteNotices {
  std::string_view what;  // "log" or "stat", names the writer in reports
  Notice& cannotOpen;
  Notice& cannotWrite;
};

// Writes `pending` to `file`, starting a new file in `dir` when the file
// rules ask for one. While no file can be opened the bytes stay pending
// (the buffer's cap bounds them) and that is reported once; a failed write
// drops them and is reported once. Returns the records a failed write
// dropped.
std::size_t writePending(DiagFile& file, PendingBuffer& pending, const std::string& dir,
                         WriteNotices notices);

}  // namespace dm::diag
