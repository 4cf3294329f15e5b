/*
 * Tests how newConnectorSettings turns a DSN and a ConfigEnvironment into ConnectorSettings. The
 * cases cover address parsing into an endpoint group, per-key property rules and defaults, user
 * and address remapping, service-file precedence, OS authentication, locale switching,
 * process-wide log and stat settings, the creation lock, and hiding the password. Each test gets a
 * fresh fixture whose environment points at its own ServiceStore and at a service-file path in a
 * temporary directory. That file exists only once a test writes it. Some state lives outside the
 * fixture (locale, default password, log and stat settings), so tests that change it restore it
 * themselves or through SetUp and TearDown.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "dm/config/connector_creation.h"
#include "dm/errors/dm_error.h"
#include "dm/i18n/locale.h"
#include "temp_dir.h"

namespace dm::config {
namespace {

using testing::TempDir;

class MergeConfigsTest : public ::testing::Test {
 protected:
  // The store pointer and service-file path must be in place before any create call, because
  // creation reads both through env_.
  void SetUp() override {
    env_.store = &store_;
    env_.defaultServiceFile = dir_.path("dm_svc.conf");  // absent unless a test writes it
    // A service file's LANGUAGE setting changes the process-wide locale, so it is reset here and
    // in TearDown to keep one test's language from leaking into another's error texts.
    i18n::Locale.store(i18n::LANGUAGE_CN);
  }
  void TearDown() override { i18n::Locale.store(i18n::LANGUAGE_CN); }

  // Writes to the same path SetUp gave env_, so the next create call reads this text.
  void writeServiceFile(std::string_view text) { dir_.write("dm_svc.conf", text); }

  sqldb::Result<ConnectorSettings> create(std::string_view dsn) {
    return newConnectorSettings(dsn, env_);
  }
  // Records a non-fatal failure with the error text and still returns default settings, so the
  // caller's remaining checks run and report too.
  ConnectorSettings mustCreate(std::string_view dsn) {
    auto s = create(dsn);
    EXPECT_TRUE(s) << dsn << ": " << (s ? "" : s.error().text());
    return s ? std::move(*s) : ConnectorSettings{};
  }

  TempDir dir_;
  ServiceStore store_;
  ConfigEnvironment env_;
};

TEST_F(MergeConfigsTest, PlainAddressMakesAOneEndpointGroup) {
  ConnectorSettings s = mustCreate("dm://SYSDBA:pw@10.0.0.5:5236?schema=app");
  EXPECT_EQ(s.user, "SYSDBA");
  EXPECT_EQ(s.password, "pw");
  EXPECT_EQ(s.host, "10.0.0.5");
  EXPECT_EQ(s.port, 5236);
  // The schema comes back quoted as a delimited identifier, and the url keeps everything but the
  // password, which becomes xxxxx.
  EXPECT_EQ(s.schema, "\"app\"");
  EXPECT_EQ(s.url, "dm://SYSDBA:xxxxx@10.0.0.5:5236?schema=app");
  ASSERT_TRUE(s.group);
  // With no service-file group of that name, a group is built from the address and named
  // host:port, with no properties of its own.
  EXPECT_EQ(s.group->name, "10.0.0.5:5236");
  EXPECT_FALSE(s.group->props);
  ASSERT_EQ(s.group->epList.size(), 1u);
  const ep& e = *s.group->epList[0];
  EXPECT_EQ(e.host, "10.0.0.5");
  EXPECT_EQ(e.port, 5236);
  EXPECT_EQ(e.serverMode, -1);
  EXPECT_EQ(e.serverStatus, -1);
  EXPECT_EQ(e.sort, INT_MAX);
  EXPECT_EQ(s.group->epStartPos, -1);  // the one endpoint, minus one
}

TEST_F(MergeConfigsTest, HostsAreDialledAsWritten) {
  struct Case {
    std::string_view dsn;
    std::string_view host;
    std::int32_t port;
    std::string_view group;
  };
  // A missing port defaults to 5236, and IPv6 brackets are stripped from the host but kept in the
  // group name. A query port of 70000 or abc is ignored and the address port stays. A valid query
  // host and port replace the stored host and port, but the group is still built from the address.
  const Case cases[] = {
      {"dm://SYSDBA:pw@dbhost:5236", "dbhost", 5236, "dbhost:5236"},
      {"dm://SYSDBA:pw@10.0.0.5", "10.0.0.5", 5236, "10.0.0.5:5236"},
      {"dm://SYSDBA:pw@[::1]:6000", "::1", 6000, "[::1]:6000"},
      {"dm://SYSDBA:pw@[2001:db8::5]", "2001:db8::5", 5236, "[2001:db8::5]:5236"},
      {"dm://h:7?port=70000", "h", 7, "h:7"},
      {"dm://h:7?port=abc", "h", 7, "h:7"},
      {"dm://h:7?port=8&host=+other+", "other", 8, "h:7"},  // stored; the group is dialled
  };
  for (const auto& c : cases) {
    ConnectorSettings s = mustCreate(c.dsn);
    EXPECT_EQ(s.host, c.host) << c.dsn;
    EXPECT_EQ(s.port, c.port) << c.dsn;
    ASSERT_TRUE(s.group);
    EXPECT_EQ(s.group->name, c.group) << c.dsn;
  }
}

TEST_F(MergeConfigsTest, AddressThatIsNeitherGroupNorHostPortFails) {
  // The six cases are an empty host, a port with no host, no "//" part, port 0, a space in the
  // host, and an unbracketed IPv6 address.
  for (std::string_view dsn :
       {"dm://SYSDBA:pw@", "dm://SYSDBA:pw@:5236", "dm:opaque", "dm://SYSDBA:pw@h:0",
        "dm://SYSDBA:pw@a b:1", "dm://SYSDBA:pw@fe80::1"}) {
    auto s = create(dsn);
    ASSERT_FALSE(s) << dsn;
    // Address errors are plain errors rather than DmError, and their text names the DSN.
    EXPECT_EQ(as_dm_error(s.error()), nullptr);
    EXPECT_NE(s.error().text().find("DSN"), std::string::npos) << s.error().text();
  }
}

TEST_F(MergeConfigsTest, SchemeIsCheckedBeforeAnythingElse) {
  auto s = create("mysql://SYSDBA:pw@10.0.0.5:5236");
  ASSERT_FALSE(s);
  ASSERT_NE(as_dm_error(s.error()), nullptr);
  EXPECT_EQ(as_dm_error(s.error())->ErrCode, 9001);
  EXPECT_TRUE(create("DM://SYSDBA:pw@10.0.0.5:5236"));
}

TEST_F(MergeConfigsTest, PropertyRules) {
  using Get = std::function<std::string(const ConnectorSettings&)>;
  // num and str turn a pointer to member into a getter returning text, so numeric and string
  // fields share one table of expectations.
  auto num = [](auto field) -> Get {
    return [field](const ConnectorSettings& s) { return std::to_string(s.*field); };
  };
  auto str = [](auto field) -> Get {
    return [field](const ConnectorSettings& s) { return s.*field; };
  };
  struct Case {
    std::string_view query;
    Get get;
    std::string want;
  };
  // Keys ignore case, and unknown keys and a DSN language key are skipped. isCompress=true alone
  // gives 2, but an explicit compress=1 wins, and an out-of-range compress gives 0. For logLevel,
  // names such as debug, sql and ALL map to numbers and the numeric value 3 is kept, while 5 and
  // unknown names give 0. Plus signs decode to spaces that are trimmed, so "+dsc+" reads as dsc.
  // comOra and columnNameUpperCase win over the keys they conflict with. loginMode=5 falls back to
  // 4, and bufPrefetch=16 gives 0 while 64 is kept. Only "false" turns loginEncrypt off.
  // rwSeparate=1 sets the login mode, status and switch unless loginMode is given. Directories
  // gain a trailing slash, sslFilesPath derives the cert path unless a path is given explicitly,
  // an empty osName gives linux, and confPath fills svcConfPath.
  const Case cases[] = {
      {"ROWPREFETCH=50", num(&ConnectorSettings::rowPrefetch), "50"},
      {"", num(&ConnectorSettings::rowPrefetch), "10"},
      {"noSuchKey=1&language=en&rowPrefetch=7", num(&ConnectorSettings::rowPrefetch), "7"},
      {"isCompress=true&compress=1", num(&ConnectorSettings::compress), "1"},
      {"isCompress=true", num(&ConnectorSettings::compress), "2"},
      {"compress=3", num(&ConnectorSettings::compress), "0"},
      {"logLevel=debug", num(&ConnectorSettings::logLevel), "5"},
      {"logLevel=5", num(&ConnectorSettings::logLevel), "0"},
      {"logLevel=3", num(&ConnectorSettings::logLevel), "3"},
      {"logLevel=ALL", num(&ConnectorSettings::logLevel), "9"},
      {"logLevel=verbose", num(&ConnectorSettings::logLevel), "0"},
      {"cluster=+dsc+", num(&ConnectorSettings::cluster), "3"},
      {"cluster=mpp", num(&ConnectorSettings::cluster), "4"},
      {"cluster=other", num(&ConnectorSettings::cluster), "0"},
      {"compatibleMode=Oracle", num(&ConnectorSettings::compatibleMode), "1"},
      {"compatibleMode=2", num(&ConnectorSettings::compatibleMode), "2"},
      {"compatibleMode=3", num(&ConnectorSettings::compatibleMode), "0"},
      {"comOra=1&compatibleMode=sybase", num(&ConnectorSettings::compatibleMode), "1"},
      {"columnNameUpperCase=true", num(&ConnectorSettings::columnNameCase), "1"},
      {"columnNameCase=LOWER", num(&ConnectorSettings::columnNameCase), "2"},
      {"columnNameUpperCase=true&columnNameCase=x", num(&ConnectorSettings::columnNameCase), "1"},
      {"statSqlRemoveMode=eldest", num(&ConnectorSettings::statSqlRemoveMode), "1"},
      {"statSqlRemoveMode=2", num(&ConnectorSettings::statSqlRemoveMode), "2"},
      {"statSqlRemoveMode=3", num(&ConnectorSettings::statSqlRemoveMode), "0"},
      {"timeZone=-480", num(&ConnectorSettings::localTimezone), "-480"},
      {"loginMode=5", num(&ConnectorSettings::loginMode), "4"},
      {"StmtPoolSize=0", num(&ConnectorSettings::stmtPoolMaxSize), "0"},
      {"bufPrefetch=16", num(&ConnectorSettings::bufPrefetch), "0"},
      {"bufPrefetch=64", num(&ConnectorSettings::bufPrefetch), "64"},
      {"osAuthType=off", num(&ConnectorSettings::osAuthType), "0"},
      {"loginEncrypt=false", num(&ConnectorSettings::loginEncrypt), "0"},
      {"loginEncrypt=no", num(&ConnectorSettings::loginEncrypt), "1"},
      {"rwSeparate=1", num(&ConnectorSettings::loginMode), "1"},
      {"rwSeparate=1", num(&ConnectorSettings::loginStatus), "4"},
      {"rwSeparate=1", num(&ConnectorSettings::doSwitch), "0"},
      {"rwSeparate=1&loginMode=2", num(&ConnectorSettings::loginMode), "2"},
      {"logDir=+/var/log/dm+", str(&ConnectorSettings::logDir), "/var/log/dm/"},
      {"statDir=/s/", str(&ConnectorSettings::statDir), "/s/"},
      {"sslFilesPath=/etc/ssl/dm", str(&ConnectorSettings::sslCertPath),
       "/etc/ssl/dm/client-cert.pem"},
      {"sslFilesPath=/etc/ssl/dm/&sslKeyPath=/k.pem", str(&ConnectorSettings::sslKeyPath),
       "/k.pem"},
      {"osName=", str(&ConnectorSettings::osName), "linux"},
      {"appName=+my+app+", str(&ConnectorSettings::appName), "my app"},
      {"confPath=/x.conf", str(&ConnectorSettings::svcConfPath), "/x.conf"},
  };
  for (const auto& c : cases) {
    // Each query is appended to one fixed valid address, so any failure comes from the query
    // alone.
    std::string dsn = "dm://SYSDBA:pw@10.0.0.5:5236?" + std::string(c.query);
    ConnectorSettings s = mustCreate(dsn);
    EXPECT_EQ(c.get(s), c.want) << c.query;
  }
  // The keywords value is split on commas into separate entries.
  ConnectorSettings k = mustCreate("dm://h?keywords=a,b");
  EXPECT_EQ(k.keyWords, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MergeConfigsTest, DefaultsWithoutUserInformation) {
  // The default password is process-wide, so it is cleared right after creation. Other tests would
  // otherwise get it for addresses without user information.
  setDefaultPassword("configured");
  ConnectorSettings s = mustCreate("dm://10.0.0.5");
  setDefaultPassword("");
  EXPECT_EQ(s.user, "SYSDBA");
  EXPECT_EQ(s.password, "configured");
  EXPECT_TRUE(s.loginEncrypt);
  EXPECT_TRUE(s.autoCommit);
  EXPECT_TRUE(s.alwayseAllowCommit);
  EXPECT_EQ(s.switchInterval, 1000);
  EXPECT_EQ(s.stmtPoolMaxSize, 15);
  EXPECT_EQ(s.osName, "linux");
  EXPECT_EQ(s.localTimezone, localUtcOffsetMinutes());
  // The log directory defaults to the start directory and always ends in '/'.
  EXPECT_EQ(s.logDir, startDirectory());
  EXPECT_EQ(s.logDir.back(), '/');
}

TEST_F(MergeConfigsTest, RemapsAddressAndUser) {
  // The first addressRemap pair does not match. The second matches once its plus-decoded spaces
  // are trimmed, moving the host to 10.0.0.6. The userRemap pair names bob, not alice, so the user
  // is unchanged.
  ConnectorSettings s = mustCreate(
      "dm://alice:pw@10.0.0.5:5236?addressRemap=(10.0.0.1:1,x)(+10.0.0.5:5236+,+10.0.0.6:5236+)"
      "&userRemap=(bob,carol)");
  EXPECT_EQ(s.host, "10.0.0.6");
  EXPECT_EQ(s.user, "alice");

  // Remaps from the service file apply too, even with a space after the comma. The address maps to
  // a group name that the same file defines, so host and group come from that definition.
  writeServiceFile("USER_REMAP=(alice, carol)\nADDRESS_REMAP=(h:1,dmsvr)\ndmsvr=10.0.0.8:9\n");
  ConnectorSettings t = mustCreate("dm://alice:pw@h:1");
  EXPECT_EQ(t.user, "carol");
  EXPECT_EQ(t.host, "10.0.0.8");
  // Compares pointers: the settings share the group held in the store.
  EXPECT_EQ(t.group, store_.ServerGroupMap.at("dmsvr"));

  EXPECT_EQ(remap("a", "(a)(a,b)"), "a");  // "(a)(a,b)" is one piece: "a)(a" -> "b"
  EXPECT_EQ(remap("a)(a", "(a)(a,b)"), "b");
  // A piece without a comma maps nothing. With more than two fields the second is used, and an
  // empty input stays empty.
  EXPECT_EQ(remap("a", "(a b)"), "a");
  EXPECT_EQ(remap("a", "(a,b,c)"), "b");
  EXPECT_EQ(remap("", "(,b)"), "");
}

TEST_F(MergeConfigsTest, ServerGroupAndPrecedenceDsnOverGroupOverGlobal) {
  // Global keys come first, then the dmsvr endpoint list, then a section whose keys apply only to
  // that group. The DSN's appName must beat the group's, and the group's beats the global one.
  writeServiceFile(
      "SCHEMA=g_schema\n"
      "APP_NAME=g_app\n"
      "OS_NAME=g_os\n"
      "dmsvr=(10.0.0.5:5236,10.0.0.6:5236)\n"
      "[dmsvr]\n"
      "SCHEMA=grp_schema\n"
      "APP_NAME=grp_app\n"
      "LOGIN_MODE=1\n");
  // The group is found whether the address is written in lower or upper case.
  for (std::string_view address : {"dmsvr", "DMSVR"}) {
    ConnectorSettings s = mustCreate("dm://SYSDBA:pw@" + std::string(address) + "?appName=dsn_app");
    ASSERT_TRUE(s.group);
    EXPECT_EQ(s.group, store_.ServerGroupMap.at("dmsvr"));  // shared, not copied
    EXPECT_EQ(s.group->epList.size(), 2u);
    EXPECT_EQ(s.appName, "dsn_app");
    EXPECT_EQ(s.schema, "grp_schema");  // as written in the file, not delimited
    EXPECT_EQ(s.osName, "g_os");
    EXPECT_EQ(s.loginMode, 1);
    // The stored host is the group's first endpoint.
    EXPECT_EQ(s.host, "10.0.0.5");
  }
  // A plain address gets the global settings only.
  ConnectorSettings plain = mustCreate("dm://SYSDBA:pw@10.0.0.9");
  EXPECT_EQ(plain.schema, "g_schema");
  // A plain address reads no group section, so LOGIN_MODE=1 does not apply and the default 4
  // holds.
  EXPECT_EQ(plain.loginMode, 4);

  // The DSN chooses another file with svcConfPath.
  std::string other = dir_.write("other.conf", "OS_NAME=other_os\n");
  // svcConfPath in the DSN replaces the default service file for this creation.
  ConnectorSettings viaPath = mustCreate("dm://SYSDBA:pw@10.0.0.9?svcConfPath=" + other);
  EXPECT_EQ(viaPath.osName, "other_os");
}

TEST_F(MergeConfigsTest, OsAuthentication) {
  // osAuthType=AUTO together with user information in the DSN fails with DmError 6073.
  auto conflict = create("dm://SYSDBA:pw@h:1?osAuthType=AUTO");
  ASSERT_FALSE(conflict);
  ASSERT_NE(as_dm_error(conflict.error()), nullptr);
  EXPECT_EQ(as_dm_error(conflict.error())->ErrCode, 6073);

  ::setenv("user", "osuser", 1);
  // With OS authentication the user comes from the "user" environment variable, and the query
  // password is dropped.
  ConnectorSettings s = mustCreate("dm://h:1?osAuthType=1&password=pw");
  ::unsetenv("user");
  EXPECT_EQ(s.user, "osuser");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.osAuthType, 1);
}

TEST_F(MergeConfigsTest, LanguageOfTheServiceFileSwitchesErrorTexts) {
  // A language key in the DSN leaves the locale as it was. Only the service file switches it.
  ASSERT_TRUE(create("dm://h:1?language=en"));  // the DSN has no language key
  EXPECT_EQ(i18n::Locale.load(), i18n::LANGUAGE_CN);

  writeServiceFile("LANGUAGE=EN\n");
  ASSERT_TRUE(create("dm://h:1"));
  EXPECT_EQ(i18n::Locale.load(), i18n::LANGUAGE_EN);
  // Error texts follow the locale as soon as it changes.
  EXPECT_TRUE(raise(ECGO_COMMUNITION_ERROR).text().starts_with("Error 6001: Communication  error"));

  writeServiceFile("LANGUAGE=fr\n");  // global keeps "EN" from before; "fr" replaces it
  ASSERT_TRUE(create("dm://h:1"));
  EXPECT_EQ(i18n::Locale.load(), i18n::LANGUAGE_EN);

  // A fresh store has no global settings from the earlier reads, so the file's "cn" takes effect
  // and texts switch back.
  ServiceStore fresh;
  env_.store = &fresh;
  writeServiceFile("LANGUAGE=cn\n");
  ASSERT_TRUE(create("dm://h:1"));
  EXPECT_TRUE(raise(ECGO_COMMUNITION_ERROR).text().starts_with("Error 6001: 网络通信异常"));
}

TEST_F(MergeConfigsTest, LastConnectorDecidesProcessWideLogAndStatSettings) {
  // The log and stat settings are process-wide and follow the latest creation. statDir gains a
  // trailing slash.
  ASSERT_TRUE(create("dm://h:1?logLevel=sql&statEnable=1&statDir=/tmp/st&logFlusherQueueSize=7"));
  LogStatSettings p = processLogStatSettings();
  EXPECT_EQ(p.logLevel, 3);
  EXPECT_TRUE(p.statEnable);
  EXPECT_EQ(p.statDir, "/tmp/st/");
  EXPECT_EQ(p.logFlushQueueSize, 7);
  // A creation without those keys puts back the defaults: level 0, stats off, queue size 100.
  ASSERT_TRUE(create("dm://SYSDBA:pw@h:1"));
  p = processLogStatSettings();
  EXPECT_EQ(p.logLevel, 0);
  EXPECT_FALSE(p.statEnable);
  EXPECT_EQ(p.logFlushQueueSize, 100);
}

TEST_F(MergeConfigsTest, CreationRunsUnderTheLockAndNotifiesGlobalProperties) {
  writeServiceFile("APP_NAME=x\n");
  int calls = 0;
  bool lockWasHeld = false;
  // The callback gets the global properties under their DSN key names (APP_NAME arrives as
  // appName). A failed try_lock shows creation still holds the lock during the call, and a
  // successful one is undone to leave the lock as found.
  env_.onGlobalProperties = [&](const Properties& global) {
    ++calls;
    EXPECT_EQ(global.GetString("appName", ""), "x");
    lockWasHeld = !connectorCreationLock().try_lock();
    if (!lockWasHeld) connectorCreationLock().unlock();
  };
  ASSERT_TRUE(create("dm://h:1"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(lockWasHeld);
}

TEST_F(MergeConfigsTest, NoTextShowsThePassword) {
  // Every DSN, parsed or refused, is checked on the settings url or the error text, including a
  // password split by '/', '?', '@', a bad escape, a control character or another scheme.
  const std::string_view dsns[] = {
      "dm://SYSDBA:Secret1@10.0.0.5:5236?appName=x",
      "dm://SYSDBA:Secret1@h:port",
      "dm://SYSDBA:Secret1@",
      "dm://SYSDBA:Secret1@h:1?osAuthType=AUTO",
      "dm://SYSDBA:Se/cret1@h:1",
      "dm://SYSDBA:Secret1/x@h:1",
      "dm://SYSDBA:Secret1?x@h:1",
      "dm://SYSDBA:12?a=Secret1@h:1",
      "dm://h:1?password=Se@cret1",
      "dm://SYSDBA:Secret1%zz@h:1",
      "mysql://SYSDBA:Secret1@h:1",
      "dm://h:1?password=Secret1&uKeyPin=Secret1",
      "dm://h:1?url=dm://u:Secret1@h",
      "dm://SYSDBA:Secret1@h:1\x01",
  };
  for (std::string_view dsn : dsns) {
    auto s = create(dsn);
    std::string shown = s ? s->url : s.error().text();
    EXPECT_EQ(shown.find("Secret1"), std::string::npos) << dsn << " -> " << shown;
    // A fragment of a split password; "cret" alone would match a checkout path.
    EXPECT_EQ(shown.find("cret1"), std::string::npos) << dsn << " -> " << shown;
  }
}

}  // namespace
}  // namespace dm::config
