/*
 * Manages one diagnostic output file that rolls over. ensureOpen asks needsNewFile whether the
 * file is not open, cannot be queried, belongs to another local day or has grown past maxSize; if
 * so it closes the file and creates a new one named prefix_date_nanos plus the extension in the
 * given directory, creating missing directories first. write loops until every byte is written,
 * retrying when interrupted. Failures are kept as text in failure_ and signalled by a false
 * return; the options can replace the clock and the file opener.
 */
#include "dm/diag/diag_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace dm::diag {

namespace {

int createExclusive(const std::string& path) {
  // O_EXCL makes the call fail when the name already exists, O_NOFOLLOW fails when the last
  // component is a symbolic link, and the mode 0600 gives read and write to the owner only.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

static std::tm localTm(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string localDate(std::chrono::system_clock::time_point t) {
  const std::tm tm = localTm(t);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string localDateTime(std::chrono::system_clock::time_point t) {
  const std::tm tm = localTm(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool makeDirectories(const std::string& dir, std::string* failure) {
  std::string partial;
  std::size_t pos = 0;
  // Each prefix ending at a '/' is created in turn: "logs/a/b" tries "logs", "logs/a", then
  // "logs/a/b". A leading '/' gives an empty first prefix, which is skipped, and EEXIST is
  // accepted for parts that already exist.
  while (pos <= dir.size()) {
    std::size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    pos = next + 1;
    if (partial.empty() || partial == "." || partial == "..") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      if (failure)
        *failure = fmt::format("cannot create directory {}: {}", partial, errnoText(errno));
      return false;
    }
  }
  struct stat st {};
  // EEXIST is also returned for an existing non-directory, so this final stat confirms that dir is
  // a directory.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (failure) *failure = fmt::format("{} is not a directory", dir);
    return false;
  }
  return true;
}

DiagFile::DiagFile(DiagFileOptions options) : options_(std::move(options)) {}

DiagFile::~DiagFile() { close(); }

std::chrono::system_clock::time_point DiagFile::now() const {
  return options_.now ? options_.now() : std::chrono::system_clock::now();
}

void DiagFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DiagFile::needsNewFile() {
  if (fd_ < 0) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return true;
  if (localDate(now()) != date_) return true;
  // Rolls over only once the size exceeds maxSize, and this is checked before a write, so one
  // write may carry the file past the limit.
  return st.st_size > options_.maxSize;
}

bool DiagFile::ensureOpen(const std::string& dir) {
  if (!needsNewFile()) return true;
  close();
  return createNewFile(dir);
}

bool DiagFile::createNewFile(const std::string& dir) {
  const auto t = now();
  date_ = localDate(t);
  if (dir.empty()) {
    failure_ = "no directory is set";
    return false;
  }
  if (!makeDirectories(dir, &failure_)) return false;
  // Only the sub-second part of the clock enters the name, for example 123456789 for a time of
  // 12:00:00.123456789; with O_EXCL a repeated name fails rather than reusing an existing file.
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() %
      1000000000;
  std::string path = dir;
  if (path.back() != '/') path.push_back('/');
  path += fmt::format("{}_{}_{}{}", options_.prefix, date_, nanos, options_.ext);
  const int fd = options_.open ? options_.open(path) : createExclusive(path);
  if (fd < 0) {
    failure_ = fmt::format("cannot create {}: {}", path, errnoText(errno));
    return false;
  }
  fd_ = fd;
  path_ = std::move(path);
  failure_.clear();
  return true;
}

bool DiagFile::write(std::string_view bytes) {
  if (fd_ < 0) {
    failure_ = "no file is open";
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // An interrupted write is retried; a zero return is treated as a failure so the loop cannot
    // spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure_ =
          fmt::format("cannot write {}: {}", path_, n < 0 ? errnoText(errno) : "no progress");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace dm::diag
