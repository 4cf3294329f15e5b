/*
 * Keeps the process-wide log and statistics settings in one heap-allocated store that is never
 * freed, with the full settings guarded by a mutex and the log level and statistics switch
 * mirrored in atomics so the checks made on every logged operation take no lock. The start-up
 * working directory is captured once, before main runs, and seeds both default directories.
 */
#include "dm/config/log_stat_settings.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace dm::config {

namespace {

std::string currentDirectory() {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  // On an error or an empty path the relative "./" is returned, so the result always ends in '/'.
  if (ec || dir.empty()) return "./";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

// Captured while the program loads, before main can change directory.
const std::string& startDirectoryStorage() {
  static const std::string dir = currentDirectory();
  return dir;
}
// Binding this namespace-scope reference runs startDirectoryStorage() during static
// initialisation, fixing the directory before main can change it.
[[maybe_unused]] const std::string& kCaptureAtLoad = startDirectoryStorage();

struct Store {
  std::mutex mu;
  LogStatSettings settings;  // guarded by mu
  std::atomic<std::int64_t> logLevel{0};
  std::atomic<bool> statEnable{false};
};

Store& store() {
  static Store* s = [] {
    auto* st = new Store();  // lives for the process: writers may run during exit
    st->settings.logDir = startDirectory();
    st->settings.statDir = startDirectory();
    return st;
  }();
  return *s;
}

}  // namespace

const std::string& startDirectory() { return startDirectoryStorage(); }

LogStatSettings processLogStatSettings() {
  Store& s = store();
  std::lock_guard lock(s.mu);
  return s.settings;
}

void setProcessLogStatSettings(const LogStatSettings& settings) {
  Store& s = store();
  std::lock_guard lock(s.mu);
  s.settings = settings;
  // The atomics are written while the mutex is held, so two concurrent setters leave them matching
  // the settings of whichever stored last.
  s.logLevel.store(settings.logLevel, std::memory_order_relaxed);
  s.statEnable.store(settings.statEnable, std::memory_order_relaxed);
}

std::int64_t processLogLevel() { return store().logLevel.load(std::memory_order_relaxed); }

bool processStatEnable() { return store().statEnable.load(std::memory_order_relaxed); }

}  // namespace dm::config
