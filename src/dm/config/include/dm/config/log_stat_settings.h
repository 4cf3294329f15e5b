#pragma once
// The process-wide driver log and SQL statistics settings. Every connector
// created stores the values it read here, so the connector created last
// decides them; the log and statistics writers read a snapshot.

#include <cstdint>
#include <string>

namespace dm::config {

struct LogStatSettings {
  std::int64_t logLevel = 0;  // 0 off, 1 error, 2 warn, 3 sql, 4 info, 5 debug, 9 all
  std::string logDir;         // ends with "/"; the start-up working directory by default
  std::int64_t logBufferSize = 32768;
  std::int64_t logFlushFreq = 10;
  std::int64_t logFlushQueueSize = 100;
  bool statEnable = false;
  std::string statDir;  // ends with "/"; the start-up working directory by default
  std::int64_t statFlushFreq = 3;
  std::int64_t statHighFreqSqlCount = 100;
  std::int64_t statSlowSqlCount = 100;
  std::int64_t statSqlMaxCount = 100000;
  std::int64_t statSqlRemoveMode = 0;  // 1 remove the oldest, 0 the latest
};

// The working directory when the process started, with a trailing "/".
const std::string& startDirectory();

// A copy of the current process-wide settings (thread-safe).
LogStatSettings processLogStatSettings();
// Replaces the process-wide settings (thread-safe).
void setProcessLogStatSettings(const LogStatSettings& settings);
// The process-wide log level and statistics switch alone, read without a
// lock (every logged operation asks).
std::int64_t processLogLevel();
bool processStatEnable();

}  // namespace dm::config
