#pragma once
// Helpers of the diagnostics tests: a fresh scratch directory, reading the
// files a writer left, and collecting the reports it made.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dm::diag::testing {

class ScratchDir {
 public:
  ScratchDir() {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("dm_diag_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // The path as a writer's directory setting (ends with "/").
  std::string dir(const std::string& sub = "") const {
    return (sub.empty() ? path_ : path_ / sub).string() + "/";
  }

 private:
  std::filesystem::path path_;
};

// Every regular file below `root`, sorted by name.
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file() || e.is_symlink()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// All files below `root` joined in name order.
inline std::string readAll(const std::filesystem::path& root) {
  std::string out;
  for (const auto& f : filesBelow(root)) {
    if (!std::filesystem::is_symlink(f)) out += readFile(f);
  }
  return out;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Waits until `done` holds, at most `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct Reports {
  std::mutex mu;
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    };
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return lines;
  }
};

}  // namespace dm::diag::testing
