#pragma once
// The record of what dmsim received: one entry per request frame, with the
// SQL text for the requests that carry one. Tests read it to check which
// statements reached the server and to count round trips.
//
// Thread-safe. When a file is given every entry is also appended to it as
// one line: session id, TAB, command code, TAB, the SQL text with line feeds
// written as "\n" and backslashes as "\\".

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dmserver {

struct LoggedRequest {
  std::uint64_t session = 0;
  std::int16_t command = 0;
  std::string sql;  // empty for requests without SQL text
};

class StatementLog {
 public:
  StatementLog() = default;
  // Also appends to `path` (truncated first). False when it cannot be opened.
  bool open_file(const std::string& path);

  void record(std::uint64_t session, std::int16_t command, std::string_view sql);
  std::vector<LoggedRequest> entries() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<LoggedRequest> entries_;
  std::ofstream file_;
};

}  // namespace dmserver
