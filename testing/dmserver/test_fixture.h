#pragma once
// DmsimProcess: starts a dmsim process for a test and stops it again.
//
//   auto sim = dmserver::testing::DmsimProcess::start({"--crc", "--compress", "1"});
//   ASSERT_TRUE(sim) << sim.error();
//   connect to (*sim)->host(), (*sim)->port() as SYSDBA with (*sim)->password()
//
// The process listens on 127.0.0.1 with a port of the system's choosing
// ("--listen 127.0.0.1:0" is added unless the arguments name --listen);
// start() returns once dmsim has printed its "listening on HOST:PORT" line,
// or fails after `startup_timeout`. Unless the arguments name --users, the
// process gets DMSIM_PASSWORD = password(), so SYSDBA can log in.
// The binary is `Options::binary`, else the DMSIM_BIN environment variable,
// else the DMSIM_BINARY compile definition (the dmsim target's path).
// stop() (also run by the destructor) sends SIGTERM, waits up to two
// seconds and then kills the process. The process gets --parent-pid with
// this process's id, so it ends by itself when the test process dies
// without stopping it. Not thread-safe; one owner.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dmserver::testing {

class DmsimProcess {
 public:
  struct Options {
    std::string binary;  // empty: DMSIM_BIN, then DMSIM_BINARY
    std::string password = "Dmsim-test-1";
    std::chrono::milliseconds startup_timeout{10000};
    std::string stderr_path;  // not empty: the process's standard error goes to this file
  };

  // On failure the error text says why (no binary, early exit, time-out).
  static std::unique_ptr<DmsimProcess> start(std::vector<std::string> args, std::string* error,
                                             Options options);
  static std::unique_ptr<DmsimProcess> start(std::vector<std::string> args, std::string* error) {
    return start(std::move(args), error, Options{});
  }

  ~DmsimProcess() { stop(); }
  DmsimProcess(const DmsimProcess&) = delete;
  DmsimProcess& operator=(const DmsimProcess&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string address() const { return host_ + ":" + std::to_string(port_); }
  const std::string& password() const { return password_; }
  pid_t pid() const { return pid_; }

  // Stops the process; returns its exit status (or -1 when it was killed
  // or already stopped).
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return -1;
  }

 private:
  DmsimProcess() = default;

  static std::string binary_path(const Options& o) {
    if (!o.binary.empty()) return o.binary;
    if (const char* env = std::getenv("DMSIM_BIN"); env != nullptr && *env != '\0') return env;
#ifdef DMSIM_BINARY
    return DMSIM_BINARY;
#else
    return "dmsim";
#endif
  }

  pid_t pid_ = 0;
  std::string host_;
  int port_ = 0;
  std::string password_;
};

inline std::unique_ptr<DmsimProcess> DmsimProcess::start(std::vector<std::string> args,
                                                         std::string* error, Options options) {
  auto fail = [&](std::string why) -> std::unique_ptr<DmsimProcess> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  bool has_listen = false, has_users = false;
  for (const std::string& a : args) {
    has_listen = has_listen || a == "--listen";
    has_users = has_users || a == "--users";
  }
  if (!has_listen) {
    args.insert(args.begin(), "127.0.0.1:0");
    args.insert(args.begin(), "--listen");
  }
  args.push_back("--parent-pid");
  args.push_back(std::to_string(::getpid()));
  std::string binary = binary_path(options);
  std::vector<std::string> argv_store{binary};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_store) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DMSIM_PASSWORD=", 15) != 0) env_store.emplace_back(*e);
  }
  if (!has_users) env_store.push_back("DMSIM_PASSWORD=" + options.password);
  std::vector<char*> envp;
  for (std::string& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (!options.stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return fail("cannot start " + binary + ": " + std::strerror(rc));
  }
  std::unique_ptr<DmsimProcess> proc(new DmsimProcess());
  proc->pid_ = pid;
  proc->password_ = has_users ? std::string() : options.password;

  // Read the first line, bounded by the start-up time-out.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + options.startup_timeout;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[256];
    ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "listening on ";
  auto nl = line.find('\n');
  if (nl == std::string::npos || line.rfind(prefix, 0) != 0)
    return fail("dmsim did not report its address (got \"" + line + "\")");
  std::string address = line.substr(prefix.size(), nl - prefix.size());
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return fail("unexpected address \"" + address + "\"");
  proc->host_ = address.substr(0, colon);
  if (proc->host_.size() > 1 && proc->host_.front() == '[')
    proc->host_ = proc->host_.substr(1, proc->host_.size() - 2);
  proc->port_ = std::atoi(address.c_str() + colon + 1);
  return proc;
}

}  // namespace dmserver::testing
