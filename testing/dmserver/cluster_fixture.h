#pragma once
// SimCluster: several dmsim processes run as one cluster for a test.
//
//   auto cluster = SimCluster::start({"primary", "standby", "standby"}, &why);
//   cluster->kill(0);                        // SIGKILL, as a crash
//   cluster->setRole(1, "primary");          // the failover: rewrite the file
//   cluster->restart(0, "standby");          // back on its old port
//
// The members share one store (a temporary data directory) and one cluster
// description file, and each keeps its own statement log, which a test reads
// to see which member ran what. Member i is named DMi+1. Not thread-safe.

#include <signal.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dmserver/test_fixture.h"

namespace dmserver::testing {

class SimCluster {
 public:
  struct Member {
    std::string name;
    std::string role;
    std::string status = "open";
    int port = 0;
    std::string log;
    std::unique_ptr<DmsimProcess> proc;
  };

  static std::unique_ptr<SimCluster> start(const std::vector<std::string>& roles, std::string* why,
                                           std::vector<std::string> extraArgs = {}) {
    std::unique_ptr<SimCluster> c(new SimCluster());
    static int serial = 0;
    c->dir_ = std::filesystem::temp_directory_path() /
              ("dmsim_cluster_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(c->dir_);
    std::filesystem::create_directories(c->dir_ / "data");
    c->file_ = (c->dir_ / "cluster.txt").string();
    c->extra_ = std::move(extraArgs);
    for (std::size_t i = 0; i < roles.size(); ++i) {
      Member m;
      m.name = "DM" + std::to_string(i + 1);
      m.role = roles[i];
      m.log = (c->dir_ / (m.name + ".log")).string();
      c->members_.push_back(std::move(m));
    }
    // Ports are known once the processes listen; the file names them after.
    c->write();
    for (std::size_t i = 0; i < roles.size(); ++i) {
      if (!c->launch(i, "127.0.0.1:0", why)) return nullptr;
    }
    c->write();
    return c;
  }

  ~SimCluster() {
    for (auto& m : members_) m.proc.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::size_t size() const { return members_.size(); }
  const Member& member(std::size_t i) const { return members_[i]; }
  int port(std::size_t i) const { return members_[i].port; }
  std::string password() const { return "Dmsim-test-1"; }
  const std::string& file() const { return file_; }

  // Kills member i at once (no shutdown), as a crash would.
  void kill(std::size_t i) {
    if (!members_[i].proc) return;
    ::kill(members_[i].proc->pid(), SIGKILL);
    members_[i].proc->stop();
    members_[i].proc.reset();
  }
  // Starts member i again on its port with `role`.
  bool restart(std::size_t i, const std::string& role, std::string* why) {
    members_[i].role = role;
    write();
    return launch(i, "127.0.0.1:" + std::to_string(members_[i].port), why);
  }
  void setRole(std::size_t i, const std::string& role) {
    members_[i].role = role;
    write();
  }
  void setStatus(std::size_t i, const std::string& status) {
    members_[i].status = status;
    write();
  }

  // The SQL texts member i received in prepare and direct-execution
  // requests, in order (its statement log).
  std::vector<std::string> statements(std::size_t i) const {
    std::vector<std::string> out;
    std::ifstream in(members_[i].log);
    std::string line;
    while (std::getline(in, line)) {
      auto a = line.find('\t');
      auto b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos || b + 1 >= line.size()) continue;
      out.push_back(line.substr(b + 1));
    }
    return out;
  }
  // How many of member i's statements contain `text`, ignoring case.
  int count(std::size_t i, const std::string& text) const {
    auto upper = [](std::string s) {
      for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return s;
    };
    const std::string want = upper(text);
    int n = 0;
    for (const auto& s : statements(i)) n += upper(s).find(want) != std::string::npos;
    return n;
  }

 private:
  SimCluster() = default;

  bool launch(std::size_t i, const std::string& listen, std::string* why) {
    Member& m = members_[i];
    std::vector<std::string> args{"--listen",        listen, "--data",   (dir_ / "data").string(),
                                  "--cluster",       file_,  "--member", m.name,
                                  "--statement-log", m.log};
    args.insert(args.end(), extra_.begin(), extra_.end());
    m.proc = DmsimProcess::start(args, why);
    if (!m.proc) return false;
    m.port = m.proc->port();
    return true;
  }

  void write() {
    std::ostringstream out;
    for (const auto& m : members_) {
      if (m.port == 0) continue;
      out << m.name << ' ' << m.role << " 127.0.0.1 " << m.port << ' ' << m.status << '\n';
    }
    // Written whole and renamed, so a member never reads half a file.
    const std::string tmp = file_ + ".tmp";
    std::ofstream(tmp) << out.str();
    std::filesystem::rename(tmp, file_);
  }

  std::filesystem::path dir_;
  std::string file_;
  std::vector<std::string> extra_;
  std::vector<Member> members_;
};

}  // namespace dmserver::testing
