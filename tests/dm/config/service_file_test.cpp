/*
 * Tests the service-file reader: global settings stored under renamed keys, server-group lines
 * parsed into endpoint lists, section headers that send later settings to one group, and repeated
 * reads into one ServiceStore. It also covers the setting-name and charset helpers and the
 * LANGUAGE setting, which changes the process-wide locale. Files are written into a TempDir and
 * read with load.
 */
#include <gtest/gtest.h>

#include "dm/config/service_file.h"
#include "dm/i18n/locale.h"
#include "temp_dir.h"

namespace dm::config {
namespace {

using testing::TempDir;

// Only host and port, so that a group's endpoints can be compared with a brace list through the
// defaulted ==.
struct Endpoint {
  std::string host;
  std::int32_t port;
  bool operator==(const Endpoint&) const = default;
};

std::vector<Endpoint> endpoints(const epGroup& g) {
  std::vector<Endpoint> out;
  for (const auto& e : g.epList) out.push_back({e->host, e->port});
  return out;
}

TEST(ServiceFile, GlobalSettingsGroupsSectionsAndComments) {
  TempDir dir;
  // Text after '#' is dropped and names and values are trimmed. ADDRESS_REMAP matches whatever its
  // case and both lists are joined, while the second SESS_ENCODE replaces the first. A line
  // without '=' or with an empty name is skipped. X=a=b becomes a group x whose only host is "a".
  std::string path = dir.write("dm_svc.conf",
                               "# service file\n"
                               "\n"
                               "  LOG_LEVEL = warn   # trailing comment\n"
                               "TIME_ZONE=480\n"
                               "KEYWORDS=(a,b)\n"
                               "ADDRESS_REMAP=(10.0.0.5:5236,10.0.0.6:5236)\n"
                               "address_remap=(h1:1, h2:2)\n"
                               "SESS_ENCODE=latin1\n"
                               "sess_encode=gb18030\n"
                               "malformed line without equals\n"
                               "EMPTY=\n"
                               "=novalue\n"
                               "X=a=b\n"
                               "DMSVR=(10.0.0.5:5236, 10.0.0.6 : 5237 ,[::1]:6000,,h3,h4:abc)\n"
                               "solo=10.0.0.9\n"
                               "[DmSvr]\n"
                               "LOGIN_MODE=1\n"
                               "SCHEMA=grp\n"
                               "[solo]\n"
                               "SWITCH_TIMES=3\n"
                               "SCHEMA=solo_schema");  // no final line feed
  ServiceStore store;
  load(path, store);

  const Properties& g = store.GlobalProperties;
  EXPECT_EQ(g.GetString("logLevel", ""), "warn");
  EXPECT_EQ(g.GetString("timeZone", ""), "480");
  EXPECT_EQ(g.GetString("localTimezone", ""), "480");
  EXPECT_EQ(g.GetString("keywords", ""), "a,b");
  // The two remap lists are joined as written, each kept in its own parentheses.
  EXPECT_EQ(g.GetString("addressRemap", ""), "(10.0.0.5:5236,10.0.0.6:5236)(h1:1, h2:2)");
  EXPECT_EQ(g.GetString("sessEncode", ""), "gb18030");
  EXPECT_FALSE(g.Has("schema"));
  EXPECT_FALSE(g.Has("loginMode"));

  // Map keys are the lower-cased names, while epGroup::name keeps the spelling from the file.
  ASSERT_EQ(store.ServerGroupMap.size(), 3u);  // dmsvr, solo and x (value "a")
  const epGroup& dmsvr = *store.ServerGroupMap.at("dmsvr");
  EXPECT_EQ(dmsvr.name, "DMSVR");
  // Spaces around host and port are trimmed and IPv6 brackets removed, the empty item is skipped,
  // h3 with no port gets 5236, and the non-numeric port of h4 gives 0.
  EXPECT_EQ(endpoints(dmsvr),
            (std::vector<Endpoint>{
                {"10.0.0.5", 5236}, {"10.0.0.6", 5237}, {"::1", 6000}, {"h3", 5236}, {"h4", 0}}));
  EXPECT_EQ(dmsvr.epList[0]->serverMode, 0);
  EXPECT_EQ(dmsvr.epList[0]->sort, 0);
  ASSERT_TRUE(dmsvr.props);
  EXPECT_EQ(dmsvr.props->GetString("loginMode", ""), "1");
  EXPECT_EQ(dmsvr.props->GetString("schema", ""), "grp");
  // The group's properties also hold the global settings read before it.
  EXPECT_EQ(dmsvr.props->GetString("logLevel", ""), "warn");  // inherited

  const epGroup& solo = *store.ServerGroupMap.at("solo");
  EXPECT_EQ(endpoints(solo), (std::vector<Endpoint>{{"10.0.0.9", 5236}}));
  EXPECT_EQ(solo.props->GetString("switchTimes", ""), "3");
  EXPECT_EQ(solo.props->GetString("schema", ""), "solo_schema");
  EXPECT_FALSE(solo.props->Has("loginMode"));
  EXPECT_EQ(endpoints(*store.ServerGroupMap.at("x")), (std::vector<Endpoint>{{"a", 5236}}));
}

// A header naming no group stops settings from going anywhere until a known header comes back:
// LOGIN_MODE=2 reaches neither the globals nor dmsvr, and the second [dmsvr] goes on filling the
// same group.
TEST(ServiceFile, MisspeltSectionIgnoresItsSettings) {
  TempDir dir;
  std::string path = dir.write("svc.conf",
                               "SCHEMA=global\n"
                               "dmsvr=10.0.0.5\n"
                               "[dmsvr]\n"
                               "SCHEMA=grp\n"
                               "[dmsvr2]\n"
                               "SCHEMA=wrong\n"
                               "LOGIN_MODE=2\n"
                               "late=10.0.0.7:1\n"
                               "[dmsvr]\n"
                               "LOGIN_MODE=1\n");
  ServiceStore store;
  load(path, store);
  EXPECT_EQ(store.GlobalProperties.GetString("schema", ""), "global");
  EXPECT_FALSE(store.GlobalProperties.Has("loginMode"));
  const Properties& grp = *store.ServerGroupMap.at("dmsvr")->props;
  EXPECT_EQ(grp.GetString("schema", ""), "grp");
  EXPECT_EQ(grp.GetString("loginMode", ""), "1");
  // Server names still count under an ignored header.
  EXPECT_TRUE(store.ServerGroupMap.contains("late"));
}

// A second load into the same store keeps earlier keys and groups. A redefined group is a new
// epGroup object, so a shared_ptr taken earlier still sees the old host.
TEST(ServiceFile, ReadingAgainAddsAndReplacesButNeverRemoves) {
  TempDir dir;
  ServiceStore store;
  load(dir.write("a.conf", "APP_NAME=first\nold=10.0.0.1\nsame=10.0.0.2\n"), store);
  auto before = store.ServerGroupMap.at("same");
  load(dir.write("b.conf", "same=10.0.0.3\nOS_NAME=x\n"), store);
  EXPECT_EQ(store.GlobalProperties.GetString("appName", ""), "first");
  EXPECT_EQ(store.GlobalProperties.GetString("osName", ""), "x");
  EXPECT_TRUE(store.ServerGroupMap.contains("old"));
  EXPECT_EQ(store.ServerGroupMap.at("same")->epList[0]->host, "10.0.0.3");
  EXPECT_EQ(before->epList[0]->host, "10.0.0.2");  // a connector holding it keeps it

  // A group redefined inside its own section keeps receiving that section.
  load(dir.write("c.conf", "g=10.0.0.1\n[g]\ng=10.0.0.2\nSCHEMA=s\n"), store);
  // g is redefined while [g] is open, and SCHEMA after it goes to the new object.
  EXPECT_EQ(store.ServerGroupMap.at("g")->epList[0]->host, "10.0.0.2");
  EXPECT_EQ(store.ServerGroupMap.at("g")->props->GetString("schema", ""), "s");
}

TEST(ServiceFile, MissingFileIsEmpty) {
  TempDir dir;
  ServiceStore store;
  load(dir.path("absent.conf"), store);
  // path("") ends in "/" and names the directory itself; like the absent file, it leaves the store
  // empty.
  load(dir.path(""), store);  // a directory, not a file
  EXPECT_EQ(store.GlobalProperties.Len(), 0u);
  EXPECT_TRUE(store.ServerGroupMap.empty());
}

TEST(ServiceFile, SettingKeysAndCharsets) {
  Properties p;
  // File names are matched whatever their case and stored under the keys checked below
  // (Auto_Reconnect becomes doSwitch). USER_REMAP is wrapped in parentheses. A server name such as
  // DMSVR is not a setting: the call returns false and stores nothing.
  EXPECT_TRUE(SetServerGroupProperties(p, "switch_time", "4"));
  EXPECT_TRUE(SetServerGroupProperties(p, "Auto_Reconnect", "1"));
  EXPECT_TRUE(SetServerGroupProperties(p, "COMPRESS_MSG", "2"));
  EXPECT_TRUE(SetServerGroupProperties(p, "ALWAYS_ALLOW_COMMIT", "0"));
  EXPECT_TRUE(SetServerGroupProperties(p, "USER_REMAP", "a,b"));
  EXPECT_FALSE(SetServerGroupProperties(p, "DMSVR", "h"));
  EXPECT_EQ(p.GetString("switchTimes", ""), "4");
  EXPECT_EQ(p.GetString("doSwitch", ""), "1");
  EXPECT_EQ(p.GetString("compress", ""), "2");
  EXPECT_EQ(p.GetString("AlwayseAllowCommit", ""), "0");
  EXPECT_EQ(p.GetString("userRemap", ""), "(a,b)");
  EXPECT_FALSE(p.Has("dmsvr"));

  // Names are matched whatever their case, and the hyphen is required: "UTF8" and "latin1" are
  // refused, as is the empty name.
  for (auto name : {"UTF-8", "utf-8", "GB18030", "euc-kr"}) EXPECT_TRUE(IsSupportedCharset(name));
  for (auto name : {"latin1", "UTF8", ""}) EXPECT_FALSE(IsSupportedCharset(name));

  // A list whose items are all empty gives no group at all.
  EXPECT_EQ(parseServerName("g", " , ,"), nullptr);
}

TEST(ServiceFile, LanguageSettingSelectsTheLocale) {
  struct Case {
    const char* text;
    int before;
    int after;
  };
  // A value other than EN or CN leaves the locale as it was, and a missing LANGUAGE key behaves
  // like "cn".
  const Case cases[] = {
      {"LANGUAGE=EN\n", i18n::LANGUAGE_CN, i18n::LANGUAGE_EN},
      {"LANGUAGE=fr\n", i18n::LANGUAGE_EN, i18n::LANGUAGE_EN},
      {"LANGUAGE=cn\n", i18n::LANGUAGE_EN, i18n::LANGUAGE_CN},
      {"APP_NAME=x\n", i18n::LANGUAGE_EN, i18n::LANGUAGE_CN},  // missing key reads as "cn"
  };
  TempDir dir;
  for (const auto& c : cases) {
    ServiceStore store;
    load(dir.write("lang.conf", c.text), store);
    // The locale is process-wide, so each case sets its own starting value before the call.
    i18n::Locale.store(c.before);
    setDriverAttributes(store.GlobalProperties);
    EXPECT_EQ(i18n::Locale.load(), c.after) << c.text;
  }
  // CN is restored so that later tests in the process do not see the last case's locale.
  i18n::Locale.store(i18n::LANGUAGE_CN);
}

}  // namespace
}  // namespace dm::config
