// dmsim as its operator and the driver see it: a process on a loopback
// port, reached through the `dm` driver of the generic SQL layer, its
// standard error read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dm/dm_driver.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using dmserver::testing::DmsimProcess;

// A scratch file removed at the end of the test.
class ScratchFile {
 public:
  ScratchFile(std::string_view tag, std::string_view text)
      : path_(fs::temp_directory_path() /
              ("dmsim_driver_" + std::to_string(::getpid()) + "_" + std::string(tag))) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ScratchFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string dsn(const DmsimProcess& sim, const std::string& password, const std::string& query) {
  return "dm://SYSDBA:" + password + "@" + sim.address() + query;
}

std::vector<std::string> column(sqldb::Rows& rows) {
  std::vector<std::string> out;
  while (rows.next()) {
    std::string v;
    if (!rows.scan(v)) ADD_FAILURE() << "scan";
    out.push_back(v);
  }
  EXPECT_TRUE(rows.err()) << rows.err().error().text();
  return out;
}

TEST(DmsimDriver, QuotedNamesThatDifferInCaseAreTwoTables) {
  dm::registerDmDriver();
  // Each table holds as many rows as its position in `names`.
  const std::vector<std::string> names{"A", "a", "Mixed Name", "mixed name", "main", "~x"};
  std::string script;
  for (std::size_t i = 0; i < names.size(); ++i) {
    script += "create table \"" + names[i] + "\" (id int);\n";
    for (std::size_t r = 0; r <= i; ++r) script += "insert into \"" + names[i] + "\" values (1);\n";
  }
  ScratchFile file("names.sql", script);
  std::string why;
  auto sim = DmsimProcess::start({"--load", "APP=" + file.path()}, &why);
  ASSERT_TRUE(sim) << why;
  auto db = sqldb::DB::open("dm", dsn(*sim, sim->password(), "?schema=APP"));
  ASSERT_TRUE(db) << db.error().text();
  const auto ctx = sqldb::Context::background();

  // The listing and the count the comparison sends.
  auto listed =
      db->query(ctx, "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = ? ORDER BY TABLE_NAME",
                std::string("APP"));
  ASSERT_TRUE(listed) << listed.error().text();
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(column(*listed), want);
  for (std::size_t i = 0; i < names.size(); ++i) {
    sqldb::NullInt64 n;
    auto counted = db->query_row(ctx, "SELECT COUNT(*) FROM \"APP\".\"" + names[i] + "\"").scan(n);
    ASSERT_TRUE(counted) << names[i] << ": " << counted.error().text();
    EXPECT_EQ(n.value, static_cast<std::int64_t>(i + 1)) << names[i];
  }
  EXPECT_TRUE(db->close());
}

std::size_t count_containing(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// The lines of the activity log once every session that connected has
// also disconnected (a session's last line comes after the client saw its
// last answer), or after five seconds.
std::vector<std::string> settled_log(const std::string& path) {
  std::vector<std::string> out;
  for (int i = 0; i < 500; ++i) {
    out.clear();
    std::istringstream in(testsupport::slurp(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    if (count_containing(out, ": connected from ") == count_containing(out, ": disconnected"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

TEST(DmsimDriver, VerboseLogsSessionsWithoutSecrets) {
  dm::registerDmDriver();
  ScratchFile err("verbose.err", "");
  DmsimProcess::Options options;
  options.stderr_path = err.path();
  std::string why;
  auto sim = DmsimProcess::start({"-v"}, &why, options);
  ASSERT_TRUE(sim) << why;
  const auto ctx = sqldb::Context::background();
  const std::string bound = "bound-value-7f3a";
  {
    auto db = sqldb::DB::open("dm", dsn(*sim, sim->password(), ""));
    ASSERT_TRUE(db);
    db->set_max_idle_conns(0);  // each call's connection closes when it comes back
    ASSERT_TRUE(db->ping(ctx));
    auto failed = db->query(ctx, "SELECT ID FROM NO_SUCH_TABLE WHERE NAME = ?", bound);
    ASSERT_FALSE(failed);
    db->close();
  }
  {
    auto db = sqldb::DB::open("dm", dsn(*sim, "Wrong-pw-51", ""));
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->ping(ctx));
    db->close();
  }
  // Three sessions (the ping's, the query's and the refused one), or more
  // when the pool retried the refused login.
  std::vector<std::string> lines = settled_log(err.path());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  auto count = [&](std::string_view part) { return count_containing(lines, part); };
  EXPECT_GE(count(": connected from 127.0.0.1:"), 3u) << all;
  EXPECT_EQ(count(": connected from 127.0.0.1:"), count(": disconnected")) << all;
  EXPECT_EQ(count("session 1: login SYSDBA ok"), 1u) << all;
  EXPECT_EQ(count("session 2: login SYSDBA ok"), 1u) << all;
  EXPECT_EQ(count("session 2: command 5 failed: -2106 "), 1u) << all;
  EXPECT_GE(count(": login SYSDBA refused: -2501 "), 1u) << all;
  const std::regex form(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d session \d+: .+$)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, form)) << l;
  for (const std::string& secret : {sim->password(), std::string("Wrong-pw-51"), bound})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
}

TEST(DmsimDriver, FailingLoadScriptNamesFileAndLine) {
  ScratchFile file("broken.sql",
                   "create table t (x int);\n"
                   "-- the next statement spans two lines\n"
                   "insert into t\n"
                   "  values (1);\n"
                   "insert into missing\n"
                   "  values (2);\n");
  auto r = testsupport::run_child(DMSIM_BINARY,
                                  {"--listen", "127.0.0.1:0", "--load", "APP=" + file.path()},
                                  {{{"DMSIM_PASSWORD", "Load-pw-1"}}, {}});
  ASSERT_TRUE(r.started && r.in_time);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "dmsim: " + file.path() +
                ":5: -2106 无效的表或视图名: no such table: MISSING (loading into schema APP)\n");
}

// Whether process `pid` is gone (a zombie nobody reaped counts as gone).
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(DmsimDriver, ExitsWhenTheProcessThatStartedItDies) {
  // A shell starts dmsim with its own pid as --parent-pid, reports dmsim's
  // pid and waits; the shell is then killed as a crashing test would be.
  ScratchFile out("parent.out", "");
  const pid_t shell = testsupport::spawn_child(
      "/bin/sh",
      {"-c", "\"$0\" --listen 127.0.0.1:0 --parent-pid $$ >/dev/null & echo $!; exec sleep 60",
       DMSIM_BINARY},
      {{{"DMSIM_PASSWORD", "Parent-pw-1"}}, {}}, out.path(), "/dev/null");
  ASSERT_GT(shell, 0);
  pid_t sim = 0;
  for (int i = 0; i < 500 && sim <= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream(testsupport::slurp(out.path())) >> sim;
  }
  ASSERT_GT(sim, 0) << "no pid from the shell";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(gone(sim)) << "dmsim runs while its parent does";

  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  for (int i = 0; i < 500 && !gone(sim); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone(sim)) << "dmsim outlived its parent";
  if (!gone(sim)) ::kill(sim, SIGKILL);
}

}  // namespace
