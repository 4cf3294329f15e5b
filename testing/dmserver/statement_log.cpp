/*
 * Every method holds mu_, so requests may be recorded from several threads while tests read
 * entries. The in-memory list grows even when no file is open.
 */
#include "statement_log.h"

namespace dmserver {

bool StatementLog::open_file(const std::string& path) {
  std::lock_guard lock(mu_);
  file_.open(path, std::ios::out | std::ios::trunc);
  return file_.is_open();
}

void StatementLog::record(std::uint64_t session, std::int16_t command, std::string_view sql) {
  std::lock_guard lock(mu_);
  entries_.push_back(LoggedRequest{session, command, std::string(sql)});
  if (!file_.is_open()) return;
  std::string line = std::to_string(session) + "\t" + std::to_string(command) + "\t";
  for (char c : sql) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\\') {
      line += "\\\\";
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  file_ << line;
  // Flushed after each entry, so the file shows every request while dmsim is still running.
  file_.flush();
}

std::vector<LoggedRequest> StatementLog::entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

void StatementLog::clear() {
  std::lock_guard lock(mu_);
  // Empties only the in-memory list; lines already written to the file remain.
  entries_.clear();
}

}  // namespace dmserver
