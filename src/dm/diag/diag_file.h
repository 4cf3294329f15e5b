#pragma once
// DiagFile: the open file of a diagnostics writer (driver log or SQL
// statistics) and the rules for starting a new one.
//
// A new file is started when none is open, when the open file's size cannot
// be read, when the local date has changed since it was opened, or when it
// has grown past `maxSize`. Its name is <prefix>_<date>_<nanoseconds><ext>
// in the directory given at creation. Files hold SQL texts and parameters,
// so they are created exclusively with mode 0600 (missing directories 0700)
// and a link in the file's place is never followed: a name that exists is
// never opened.
//
// Owned by one writer thread; not thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dm::diag {

using SystemClock = std::function<std::chrono::system_clock::time_point()>;

struct DiagFileOptions {
  std::string prefix;  // "dm_go" or "dm_go_stat"
  std::string ext;     // ".log" or ".txt"
  std::int64_t maxSize = 104857600;
  SystemClock now;  // empty: the system clock
  // Opens (creates) the file at `path` for writing and returns its
  // descriptor, or -1 with errno set. Empty: the exclusive 0600 creation.
  std::function<int(const std::string& path)> open;
};

class DiagFile {
 public:
  explicit DiagFile(DiagFileOptions options);
  ~DiagFile();
  DiagFile(const DiagFile&) = delete;
  DiagFile& operator=(const DiagFile&) = delete;

  // Makes sure a file fit for writing is open, starting a new one in `dir`
  // when the rules ask for it. False when none could be opened (an empty
  // `dir` means no file); `failure()` says why.
  bool ensureOpen(const std::string& dir);
  // Writes all of `bytes` to the open file. False on a write error, which
  // `failure()` describes; the file stays open.
  bool write(std::string_view bytes);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& failure() const { return failure_; }

 private:
  bool needsNewFile();
  bool createNewFile(const std::string& dir);
  std::chrono::system_clock::time_point now() const;

  DiagFileOptions options_;
  int fd_ = -1;
  std::string date_;
  std::string path_;
  std::string failure_;
};

// The local date of `t` as year-month-day ("2024-03-05").
std::string localDate(std::chrono::system_clock::time_point t);
// The local date and time of `t` ("2024-03-05 06:07:08").
std::string localDateTime(std::chrono::system_clock::time_point t);

// Creates `dir` and its missing parents with mode 0700. True when it exists
// as a directory afterwards.
bool makeDirectories(const std::string& dir, std::string* failure);

}  // namespace dm::diag
