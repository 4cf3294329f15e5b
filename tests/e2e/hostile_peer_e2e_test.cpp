// The DM driver and its commands against a server, or a party on the path
// to it, that does not play fair: forged replies in an encrypted session, a
// server that offers less protection than the DSN demands, and a server that
// stops answering before the connection is closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "dm/dm_driver.h"
#include "dm/errors/dm_error.h"
#include "dmserver/test_fixture.h"
#include "drivers/mysql/driver.h"
#include "frame_relay.h"
#include "sqldb/db.h"
#include "support/child_process.h"
#include "support/mysql_test_env.h"

namespace {

using dmserver::testing::DmsimProcess;
using ::testing::HasSubstr;
using testsupport::FrameRelay;
namespace fs = std::filesystem;

constexpr std::int16_t kStartup = 200;
constexpr std::int16_t kLogin = 1;
constexpr std::int16_t kPrepare = 5;
constexpr std::int16_t kExecute = 6;
constexpr std::int16_t kFreeStmt = 4;

// A scratch directory that goes with the test.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("dm_hostile_" + std::to_string(::getpid()));
  Scratch() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream((dir / name).string()) << text;
    return (dir / name).string();
  }
};

std::unique_ptr<DmsimProcess> startSim(std::vector<std::string> args) {
  std::string why;
  auto sim = DmsimProcess::start(std::move(args), &why);
  EXPECT_TRUE(sim) << why;
  return sim;
}

std::string dsnVia(const DmsimProcess& sim, int port, const std::string& query = "") {
  return "dm://SYSDBA:" + sim.password() + "@127.0.0.1:" + std::to_string(port) + query;
}

struct Answer {
  std::optional<sqldb::Error> error;
  std::string value;  // the first column of the first row, as text
};

// Connects, runs one query and reads its first value.
Answer queryOnce(const std::string& dsn, const std::string& sql) {
  Answer a;
  auto connector = dm::globalDmDriver().OpenConnector(dsn);
  if (!connector) return {connector.error(), {}};
  auto conn = (*connector)->Connect(sqldb::Context::background());
  if (!conn) return {conn.error(), {}};
  auto rows = (*conn)->query(sqldb::Context::background(), sql, {});
  if (!rows) return {rows.error(), {}};
  std::vector<sqldb::Value> row;
  if (auto next = (*rows)->next(row); !next) return {next.error(), {}};
  if (const auto* n = std::get_if<std::int64_t>(&row.at(0))) a.value = std::to_string(*n);
  if (const auto* s = std::get_if<std::string>(&row.at(0))) a.value = *s;
  (void)(*rows)->close();
  return a;
}

TEST(HostilePeer, ForgedRepliesInAnEncryptedSessionAreRefused) {
  Scratch scratch;
  const std::string script =
      scratch.write("t.sql", "CREATE TABLE T (ID INT);\nINSERT INTO T VALUES (1), (2);\n");
  auto secret = startSim({"--encrypt", "all", "--load", "HOSTILE=" + script});
  auto plain = startSim({"--encrypt", "none", "--load", "HOSTILE=" + script});
  ASSERT_TRUE(secret && plain);
  const std::string count = "SELECT COUNT(*) FROM HOSTILE.T";

  // What an attacker can write without the key: a plaintext reply carrying
  // another count, taken from a session in the clear.
  FrameRelay::Frame forged;
  {
    std::mutex mu;
    FrameRelay recorder(
        plain->port(),
        {.on_request = nullptr, .on_reply = [&](std::int16_t command, FrameRelay::Frame& f) {
           std::lock_guard lock(mu);
           if (command == kPrepare && forged.empty()) forged = f;
         }});
    Answer a = queryOnce(dsnVia(*plain, recorder.port(), "?loginEncrypt=false"),
                         "SELECT COUNT(*) + 999997 FROM HOSTILE.T");
    ASSERT_FALSE(a.error) << a.error->text();
    ASSERT_EQ(a.value, "999999");
  }
  ASSERT_FALSE(forged.empty());

  // The genuine count through an honest relay.
  {
    FrameRelay honest(secret->port(), {});
    Answer a = queryOnce(dsnVia(*secret, honest.port()), count);
    ASSERT_FALSE(a.error) << a.error->text();
    EXPECT_EQ(a.value, "2");
  }

  struct Case {
    const char* name;
    std::function<void(FrameRelay::Frame&)> rewrite;
    const char* why;
  };
  const Case cases[] = {
      {"plaintext reply claiming to be a startup reply",
       [&](FrameRelay::Frame& f) {
         FrameRelay::Frame fake = forged;
         std::copy_n(f.begin(), 4, fake.begin());  // the genuine statement handle
         FrameRelay::set_command(fake, kStartup);
         f = fake;
       },
       "Digest not match"},
      {"plaintext reply under the request's command",
       [&](FrameRelay::Frame& f) {
         FrameRelay::Frame fake = forged;
         std::copy_n(f.begin(), 4, fake.begin());
         FrameRelay::set_command(fake, kPrepare);
         f = fake;
       },
       "Digest not match"},
      {"genuine reply under another command",
       [](FrameRelay::Frame& f) { FrameRelay::set_command(f, kExecute); },
       "reply of command 6 to a request of command 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false;
    FrameRelay attacker(
        secret->port(),
        {.on_request = nullptr, .on_reply = [&](std::int16_t command, FrameRelay::Frame& f) {
           if (command != kPrepare || done) return;
           done = true;
           c.rewrite(f);
         }});
    auto connector = dm::globalDmDriver().OpenConnector(dsnVia(*secret, attacker.port()));
    ASSERT_TRUE(connector);
    auto conn = (*connector)->Connect(sqldb::Context::background());
    ASSERT_TRUE(conn) << conn.error().text();
    auto rows = (*conn)->query(sqldb::Context::background(), count, {});
    ASSERT_FALSE(rows) << "a forged reply was read as a result";
    EXPECT_TRUE(rows.error().is(sqldb::Marker::bad_connection)) << rows.error().text();
    EXPECT_THAT(rows.error().text(), HasSubstr(c.why));
    // The session ends there: nothing more travels on it.
    auto again = (*conn)->query(sqldb::Context::background(), count, {});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(sqldb::Marker::bad_connection)) << again.error().text();
  }
}

// Every byte a client sends, as the server would receive it.
struct Recorder {
  std::mutex mu;
  std::vector<std::int16_t> commands;
  FrameRelay::Hooks hooks() {
    return {.on_request =
                [this](std::int16_t command) {
                  std::lock_guard lock(mu);
                  commands.push_back(command);
                  return true;
                },
            .on_reply = nullptr};
  }
  bool saw(std::int16_t command) {
    std::lock_guard lock(mu);
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }
};

TEST(HostilePeer, NoLoginGoesToAServerOfferingLessThanTheDsnDemands) {
  auto plain = startSim({"--encrypt", "none"});
  ASSERT_TRUE(plain);
  struct Case {
    const char* name;
    std::string query;
    std::int32_t code;
    const char* hint;
  };
  const Case cases[] = {
      {"login encryption by default", "", 6069, "loginEncrypt=false"},
      {"login encryption asked for", "?loginEncrypt=true", 6069, "loginEncrypt=false"},
      {"TLS files named",
       "?loginEncrypt=false&sslCertPath=/nonexistent/c.pem&sslKeyPath=/nonexistent/k.pem", 20002,
       "offers no TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder seen;
    FrameRelay relay(plain->port(), seen.hooks());
    Answer a = queryOnce(dsnVia(*plain, relay.port(), c.query), "SELECT 1");
    ASSERT_TRUE(a.error);
    const dm::DmError* e = dm::as_dm_error(*a.error);
    ASSERT_NE(e, nullptr) << a.error->text();
    EXPECT_EQ(e->ErrCode, c.code) << a.error->text();
    EXPECT_THAT(a.error->text(), HasSubstr(c.hint));
    EXPECT_TRUE(seen.saw(kStartup));
    EXPECT_FALSE(seen.saw(kLogin)) << "the password went out";
  }
  // Said in so many words, the unencrypted login is allowed.
  Recorder seen;
  FrameRelay relay(plain->port(), seen.hooks());
  Answer a = queryOnce(dsnVia(*plain, relay.port(), "?loginEncrypt=false"), "SELECT 1");
  EXPECT_FALSE(a.error) << a.error->text();
  EXPECT_TRUE(seen.saw(kLogin));
}

// The relay stops carrying a session at its first statement-free request:
// the server seems to stop answering just as the client closes.
FrameRelay::Hooks stallOnFree() {
  return {.on_request = [](std::int16_t command) { return command != kFreeStmt; },
          .on_reply = nullptr};
}

TEST(HostilePeer, DmsqlEndsWhenTheServerStopsAnsweringAtClose) {
  auto sim = startSim({});
  ASSERT_TRUE(sim);
  FrameRelay relay(sim->port(), stallOnFree());
  Scratch scratch;
  const std::string out = (scratch.dir / "out").string(), err = (scratch.dir / "err").string();
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid =
      testsupport::spawn_child(DMSQL_BIN, {"-e", "SELECT 1 FROM DUAL; SELECT 2 FROM DUAL"},
                               {{{"DM_DSN", dsnVia(*sim, relay.port())}}, {}}, out, err);
  ASSERT_GT(pid, 0);
  // Far more than a bounded close needs, far less than forever.
  auto [status, in_time] = testsupport::wait_child(pid, began + std::chrono::seconds(30));
  EXPECT_TRUE(in_time) << "dmsql hung at close";
  EXPECT_EQ(status, 0) << testsupport::slurp(err);
  EXPECT_THAT(testsupport::slurp(out), HasSubstr("2"));
}

TEST(HostilePeer, RowtallyEndsWhenTheServerStopsAnsweringAtClose) {
  const std::string mysql_dsn = testsupport::mysql_test_dsn();
  if (mysql_dsn.empty()) ROWTALLY_SKIP_WITHOUT_MYSQL();
  Scratch scratch;
  const std::string schema = "hostile_" + std::to_string(::getpid());
  const std::string owner = "HOSTILE_" + std::to_string(::getpid());
  auto sim =
      startSim({"--load", owner + "=" + scratch.write("dm.sql", "CREATE TABLE T1 (ID INT);\n")});
  ASSERT_TRUE(sim);
  FrameRelay relay(sim->port(), stallOnFree());

  drivers::mysql::register_driver();
  auto mysql = sqldb::DB::open("mysql", mysql_dsn);
  ASSERT_TRUE(mysql);
  const auto ctx = sqldb::Context::background();
  for (const std::string& s :
       {"DROP DATABASE IF EXISTS `" + schema + "`", "CREATE DATABASE `" + schema + "`",
        "CREATE TABLE `" + schema + "`.t1 (id INT)"}) {
    auto r = mysql->exec(ctx, s);
    ASSERT_TRUE(r) << s << ": " << r.error().text();
  }
  const std::string out = (scratch.dir / "out").string(), err = (scratch.dir / "err").string();
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = testsupport::spawn_child(
      ROWTALLY_BIN, {"-schema", schema, "-timeout", "5s"},
      {{{"DM_DSN", dsnVia(*sim, relay.port())}, {"MYSQL_DSN", mysql_dsn}}, {}}, out, err);
  ASSERT_GT(pid, 0);
  auto [status, in_time] = testsupport::wait_child(pid, began + std::chrono::seconds(30));
  (void)mysql->exec(ctx, "DROP DATABASE IF EXISTS `" + schema + "`");
  (void)mysql->close();
  EXPECT_TRUE(in_time) << "rowtally hung after its report";
  EXPECT_EQ(status, 0) << testsupport::slurp(err);
  EXPECT_THAT(testsupport::slurp(out), HasSubstr(schema + "\tt1\t0\t0\tOK\n"));
}

}  // namespace
