/*
 * Runs one dmsim child on an ephemeral loopback port for end-to-end tests. The constructor polls
 * the child's stdout for up to 20 s until a "listening on" line gives the port; if the child exits
 * first or the time runs out, it records a test failure. up() reports whether a port was found,
 * and dsn() builds the connection URL from that port. The destructor sends SIGTERM and waits up to
 * 5 s for the child to exit.
 */
#pragma once
// TEST ONLY: one dmsim process for end-to-end tests.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace e2e {

// Passed to the child as DMSIM_PASSWORD and put into every DSN, so the server and clients agree.
inline constexpr const char* kPassword = "e2e-Dmsim-pw";

// One dmsim process on an ephemeral port of 127.0.0.1, stopped (by its pid)
// when the object goes.
class Dmsim {
 public:
  Dmsim(const std::string& dir, std::vector<std::string> args) {
    out_ = dir + "/dmsim.out";
    err_ = dir + "/dmsim.err";
    args.insert(args.begin(), {"--listen", "127.0.0.1:0", "--data", dir + "/data"});
    // A crashed test leaves no server behind.
    args.insert(args.end(), {"--parent-pid", std::to_string(::getpid())});
    std::filesystem::create_directories(dir + "/data");
    // Stdout and stderr go to files so that the port line and any startup error can be read back.
    pid_ = testsupport::spawn_child(DMSIM_BIN, std::move(args),
                                    {{{"DMSIM_PASSWORD", kPassword}}, {}}, out_, err_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    static const std::regex listening("listening on [0-9.]+:([0-9]+)\n");
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      std::smatch m;
      const std::string text = testsupport::slurp(out_);
      if (std::regex_search(text, m, listening)) {
        port_ = std::stoi(m[1]);
        return;
      }
      int status = 0;
      // A child that has already exited will never print the line, so polling stops and its stderr
      // is reported.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "dmsim did not start: " << testsupport::slurp(err_);
  }
  ~Dmsim() {
    // pid_ stays -1 when the child exited during startup, so there is nothing to kill.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    testsupport::wait_child(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
  Dmsim(const Dmsim&) = delete;
  Dmsim& operator=(const Dmsim&) = delete;

  bool up() const { return port_ > 0; }
  std::string dsn(const std::string& query = "") const {
    return std::string("dm://SYSDBA:") + kPassword + "@127.0.0.1:" + std::to_string(port_) + query;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string out_, err_;
};

}  // namespace e2e
