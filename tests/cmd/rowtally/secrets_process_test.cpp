// rowtally, dmsql and mysql2dm run as a user runs them, with DSNs and
// command lines that carry a password in every form a mistake can give it:
// no output (standard output, standard error, usage listing) shows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dmserver/test_fixture.h"
#include "support/child_process.h"

namespace {

using ::testing::HasSubstr;

struct Case {
  std::string bin;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  std::string shown;  // a text the output must hold, showing the run got there
};

// The secrets in the cases all hold "zzy"; a password split by a raw '?'
// leaves "12?" on one side, so neither may appear anywhere.
void expect_no_secret(const Case& c) {
  auto r = testsupport::run_child(c.bin, c.args, {c.env, {"DM_DSN", "MYSQL_DSN"}}, std::string(),
                                  std::chrono::seconds(30));
  ASSERT_TRUE(r.started && r.in_time) << c.bin;
  std::string what = c.bin + " " + (c.args.empty() ? "" : c.args.back());
  EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
  const std::string all = r.out + r.err;
  EXPECT_EQ(all.find("zzy"), std::string::npos) << what << "\n" << all;
  EXPECT_EQ(all.find("12?"), std::string::npos) << what << "\n" << all;
  EXPECT_THAT(all, HasSubstr(c.shown)) << what;
}

const std::string kRowtally = ROWTALLY_BIN;
const std::string kDmsql = DMSQL_BIN;
const std::string kMysql2dm = MYSQL2DM_BIN;
const std::string kNowhere = "127.0.0.1:1";  // refuses at once

TEST(SecretsTest, UsageListingsShowDsnsMasked) {
  const std::map<std::string, std::string> envs[] = {
      {{"DM_DSN", "dm://SYSDBA:Xy?zzy1@" + kNowhere}, {"MYSQL_DSN", "root:Xy?zzy2@tcp(h:1)/"}},
      {{"DM_DSN", "dm://SYSDBA:12?Xyzzy1@" + kNowhere}, {"MYSQL_DSN", "root:ab/Xyzzy2@tcp(h:1)"}},
      {{"DM_DSN", "dm://" + kNowhere + "?password=Xyzzy1&uKeyPin=Xyzzy2&PASSWORD=Xyzzy3"},
       {"MYSQL_DSN", "root:Xy@zzy@tcp(h:1)/db?parseTime=true"}},
      {{"DM_DSN", "dm://SYSDBA:X%40yzzy@" + kNowhere + "?Password=Xy%40zzy#x"},
       {"MYSQL_DSN", "dm://" + kNowhere + "?password=Xyzzy1"}},
  };
  for (const auto& env : envs) {
    expect_no_secret({kRowtally, {"-h"}, env, 0, "Usage of rowtally"});
    expect_no_secret({kDmsql, {"-h"}, env, 0, "Usage of dmsql"});
  }
}

TEST(SecretsTest, MistypedCommandLinesQuoteNoPassword) {
  const std::string dsn = "dm://SYSDBA:Xyzzy1@" + kNowhere;
  const Case cases[] = {
      {kRowtally, {"---dm-dsn=" + dsn}, {}, 2, "bad flag syntax"},
      {kRowtally, {"-" + dsn}, {}, 2, "flag provided but not defined"},
      {kRowtally, {"-timeout", dsn}, {}, 2, "invalid value"},
      {kRowtally,
       {"-timeout", "5" + dsn},
       {},
       2,
       "invalid value \"5dm:xxxxx@127.0.0.1:1\" for flag -timeout\n"},
      {kRowtally, {"-diff-only=" + dsn}, {}, 2, "invalid boolean value"},
      {kRowtally,
       {"-mysql-dsn=x", "--mysql-dsn", "root:Xyzzy1@tcp(h:1)/", "---x=root:Xyzzy1@tcp(h:1)/"},
       {},
       2,
       "bad flag syntax"},
      {kDmsql, {"---dm-dsn=" + dsn}, {}, 2, "bad flag syntax"},
      {kDmsql,
       {"-dm-dsn", "dm://" + kNowhere, dsn},
       {},
       2,
       "unexpected argument: dm://SYSDBA:xxxxx@"},
      {kDmsql,
       {"-e", "select 1", "dm://SYSDBA:12?Xyzzy1@" + kNowhere},
       {},
       2,
       "unexpected argument"},
      {kMysql2dm, {dsn}, {}, 1, "cannot read dm:xxxxx@127.0.0.1:1"},
      {kMysql2dm, {"--keys", "root:Xyzzy1@tcp(h:1)/db"}, {}, 1, "cannot read root:xxxxx@"},
  };
  for (const auto& c : cases) expect_no_secret(c);
}

TEST(SecretsTest, FailedRunsQuoteNoPassword) {
  const Case cases[] = {
      // A raw '?' in the password: refused, nothing of the DSN quoted.
      {kRowtally,
       {"-timeout", "5s"},
       {{"DM_DSN", "dm://SYSDBA:12?Xyzzy1@" + kNowhere}},
       1,
       "连接 DM 失败: parse DSN: '@' outside the user information"},
      {kRowtally,
       {"-dm-dsn", "dm://SYSDBA:Xy?zzy1@" + kNowhere, "-timeout", "5s"},
       {},
       1,
       "连接 DM 失败"},
      {kRowtally,
       {"-dm-dsn", "dm://SYSDBA:Xyzzy1@" + kNowhere, "-timeout", "5s"},
       {},
       1,
       "DM 连通性检测失败"},
      {kDmsql,
       {"-dm-dsn", "dm://SYSDBA:12?Xyzzy1@" + kNowhere, "-e", "select 1"},
       {},
       1,
       "dmsql: parse DSN:"},
      {kDmsql,
       {"-dm-dsn", "dm://SYSDBA:Xyzzy1@" + kNowhere + "?password=Xyzzy2", "-e", "select 1"},
       {},
       1,
       "connecting to dm://SYSDBA:xxxxx@127.0.0.1:1?password=xxxxx:"},
  };
  for (const auto& c : cases) expect_no_secret(c);
}

// With DM reachable, the MySQL DSN's own errors: a '/' in the password of a
// DSN without a database slash used to be quoted as the network.
TEST(SecretsTest, MySqlDsnErrorsQuoteNoPassword) {
  std::string why;
  auto sim = dmserver::testing::DmsimProcess::start({}, &why);
  ASSERT_TRUE(sim) << why;
  const std::string dm = "dm://SYSDBA:" + sim->password() + "@" + sim->address();
  const Case cases[] = {
      {kRowtally,
       {"-timeout", "20s"},
       {{"DM_DSN", dm}, {"MYSQL_DSN", "root:ab/Xyzzy1@tcp(127.0.0.1:1)"}},
       1,
       "连接 MySQL 失败: invalid DSN: unknown network (tcp or unix)"},
      {kRowtally,
       {"-timeout", "20s"},
       {{"DM_DSN", dm}, {"MYSQL_DSN", "root:12?Xyzzy1@tcp(127.0.0.1:1)"}},
       1,
       "连接 MySQL 失败: invalid DSN"},
      {kRowtally,
       {"-timeout", "20s"},
       {{"DM_DSN", dm}, {"MYSQL_DSN", "root:Xyzzy1@tcp(127.0.0.1:1)/"}},
       1,
       "MySQL 连通性检测失败"},
      {kDmsql,
       {"-dm-dsn", "dm://SYSDBA:Wrong-Xyzzy1@" + sim->address(), "-e", "select 1"},
       {},
       1,
       "connecting to dm://SYSDBA:xxxxx@"},
  };
  for (const auto& c : cases) expect_no_secret(c);
}

}  // namespace
