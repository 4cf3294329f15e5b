#pragma once
// TEST ONLY: running the project's commands as a user runs them. A child
// gets our environment without the variables named in `unset`, with `env`
// set over it, standard output and error in files, and optionally a text on
// standard input. Every wait is bounded.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ChildEnv {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
};

// Starts `bin` with `args`; -1 when it cannot be started. `stdin_path`, when
// not empty, is opened as its standard input.
inline pid_t spawn_child(const std::string& bin, std::vector<std::string> args, const ChildEnv& env,
                         const std::string& out_path, const std::string& err_path,
                         const std::string& stdin_path = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!stdin_path.empty())
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    bool dropped = env.set.contains(key);
    for (const auto& u : env.unset) dropped = dropped || u == key;
    if (!dropped) envs.push_back(std::move(kv));
  }
  for (const auto& [k, v] : env.set) envs.push_back(k + "=" + v);
  args.insert(args.begin(), bin);
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  };
  auto argv = pointers(args);
  auto envp = pointers(envs);
  pid_t pid = -1;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for `pid` until `until`; kills it past that. Returns the exit status
// (128 + signal for a killed child) and whether it ended by itself.
inline std::pair<int, bool> wait_child(pid_t pid, std::chrono::steady_clock::time_point until) {
  int wstatus = 0;
  bool in_time = true;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      in_time = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), in_time};
}

struct ChildRun {
  int status = -1;
  std::string out, err;
  std::chrono::milliseconds took{0};
  bool started = false;
  bool in_time = false;
};

// Runs `bin` to its end (killed after `limit`), with `input` on standard
// input when given.
inline ChildRun run_child(const std::string& bin, std::vector<std::string> args,
                          const ChildEnv& env = {},
                          const std::optional<std::string>& input = std::nullopt,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
  static int counter = 0;
  const std::string base =
      (std::filesystem::temp_directory_path() /
       ("rt_child_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
          .string();
  std::string in_path;
  if (input) {
    in_path = base + ".in";
    std::ofstream(in_path, std::ios::binary) << *input;
  }
  ChildRun r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_child(bin, std::move(args), env, base + ".out", base + ".err", in_path);
  r.started = pid > 0;
  if (r.started) {
    auto [status, in_time] = wait_child(pid, start + limit);
    r.status = status;
    r.in_time = in_time;
  }
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  for (const char* ext : {".in", ".out", ".err"}) std::filesystem::remove(base + ext);
  return r;
}

}  // namespace testsupport
