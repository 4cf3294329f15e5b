/*
 * Formats timestamped driver log lines and hands them to put; Info and Sql first check the level.
 */
#include "dm/diag/logger.h"

#include <chrono>

#include "dm/diag/log_record.h"

namespace dm::diag {

void Logger::Info(std::string_view text) const {
  if (level() >= 4) put_(infoLine(std::chrono::system_clock::now(), text));
}

void Logger::Sql(std::string_view text) const {
  if (level() >= 3) put_(sqlLine(std::chrono::system_clock::now(), text));
}

// No level check: errors pass on even at level 0.
void Logger::ErrorWithErr(std::string_view text, const sqldb::Error& e) const {
  put_(errorLine(std::chrono::system_clock::now(), text, e));
}

}  // namespace dm::diag
