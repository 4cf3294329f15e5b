/*
 * Tests ParseDSN, splitAddress and maskDSN. ParseDSN returns an address and properties whose keys
 * ignore case and keep the first value given. A wrong or missing scheme gives DmError 9001, while
 * a malformed URL gives a plain error with a fixed "parse DSN:" reason that quotes nothing from
 * the DSN. splitAddress turns an address into host and port or fails with "invalid DSN address".
 * maskDSN replaces every password, ukeypin and password-carrying url value with xxxxx, is
 * unchanged by a second pass, and leaves the parsed address, user and other values as they were.
 */
#include <gtest/gtest.h>

#include "dm/config/dsn.h"
#include "dm/errors/dm_error.h"

namespace dm::config {
namespace {

TEST(ParseDSN, UserInfoQueryAndAddress) {
  // User and password are percent-decoded, and the path and fragment are ignored. In the query '+'
  // is a space, and a key without a value is still present.
  auto p = ParseDSN(
      "dm://SYS%40DBA:p%3Aw%2Fd@10.0.0.5:5236/ignored/path?schema=app&ROWPREFETCH=50"
      "&rowPrefetch=60&appName=a+b%26c&novalue&=x&bad=%zz&keywords=k1,k2#frag");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->address, "10.0.0.5:5236");
  EXPECT_EQ(p->props.GetString("user", ""), "SYS@DBA");
  EXPECT_EQ(p->props.GetString("password", ""), "p:w/d");
  EXPECT_EQ(p->props.GetString("schema", ""), "\"app\"");
  EXPECT_EQ(p->props.GetString("rowprefetch", ""), "50");  // first value wins
  EXPECT_EQ(p->props.GetString("appName", ""), "a b&c");
  EXPECT_TRUE(p->props.Has("novalue"));
  EXPECT_FALSE(p->props.Has("bad"));  // a pair with a bad escape is dropped
  EXPECT_EQ(p->props.GetString("keywords", ""), "k1,k2");
}

// User information beats the query's user and password. A user with no ':' gives an empty
// password.
TEST(ParseDSN, UserInfoWinsOverQueryAndMissingPasswordIsEmpty) {
  auto p = ParseDSN("dm://alice@h:1?user=bob&password=q");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->props.GetString("user", ""), "alice");
  EXPECT_EQ(p->props.Get("password"), "");
  auto q = ParseDSN("dm://h:1?user=bob");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->props.GetString("user", ""), "bob");
  // Without user information, no password key is set at all.
  EXPECT_FALSE(q->props.Has("password"));
}

TEST(ParseDSN, SchemaBecomesADelimitedIdentifier) {
  // A decoded value already in quotes is kept, and inner quotes are doubled: ""a"b"" becomes
  // "a""b".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app", "\"app\""},
      {"%22app%22", "\"app\""},
      {"%22%22a%22b%22%22", "\"a\"\"b\""},
      {"My+Schema", "\"My Schema\""},
  };
  for (auto [in, want] : cases) {
    auto p = ParseDSN("dm://h:1?SCHEMA=" + std::string(in));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->props.GetString("schema", ""), want) << in;
  }
  auto empty = ParseDSN("dm://h:1?schema=&schema=later");
  ASSERT_TRUE(empty);
  // The first, empty value wins, and the schema is left out entirely rather than set empty.
  EXPECT_FALSE(empty->props.Has("schema"));  // an empty schema names none
}

TEST(ParseDSN, SchemeAndMalformedUrls) {
  EXPECT_TRUE(ParseDSN("DM://h:1"));
  EXPECT_TRUE(ParseDSN("Dm://h"));
  // Another scheme, no scheme, a prefixed scheme name, a bare "//" and an empty text all give
  // DmError 9001.
  for (std::string_view dsn : {"mysql://u:p@h:1", "h:5236", "dmx://h", "//h:1", ""}) {
    auto p = ParseDSN(dsn);
    ASSERT_FALSE(p) << dsn;
    const DmError* e = as_dm_error(p.error());
    ASSERT_NE(e, nullptr) << dsn << ": " << p.error().text();
    EXPECT_EQ(e->ErrCode, 9001);
  }
  struct Bad {
    std::string_view dsn;
    std::string_view error;
  };
  // A '/', '#' or '?' before the '@' ends the user information, so the '@' is refused rather than
  // read as part of the host.
  const Bad bad[] = {
      {"://h", "parse DSN: missing protocol scheme"},
      {"dm://h:1\n", "parse DSN: net/url: invalid control character in URL"},
      {"dm://u:p@h:port", "parse DSN: invalid port after host"},
      {"dm://u:p@[::1", "parse DSN: missing ']' in host"},
      {"dm://u:p%zz@h:1", "parse DSN: invalid URL escape in password"},
      {"dm://u%4:p@h:1", "parse DSN: invalid URL escape in user name"},
      {"dm://u:pa/ss@h:1", "parse DSN: '@' outside the user information"},
      {"dm://u:12/ss@h:1", "parse DSN: '@' outside the user information"},
      {"dm://u:1#2@h:1", "parse DSN: '@' outside the user information"},
      {"dm://u:1?2@h:1", "parse DSN: '@' outside the user information"},
      // A '?' in the password would otherwise read as host SYSDBA, port 12.
      {"dm://SYSDBA:12?a=b@127.0.0.1:5236", "parse DSN: '@' outside the user information"},
      {"dm://SYSDBA:12?=b@127.0.0.1:5236?schema=x", "parse DSN: '@' outside the user information"},
      {"dm://h:1?password=p@ss", "parse DSN: '@' outside the user information"},
      {"dm://SYSDBA:12#a=b@127.0.0.1:5236", "parse DSN: '@' outside the user information"},
  };
  for (const auto& c : bad) {
    auto p = ParseDSN(c.dsn);
    ASSERT_FALSE(p) << c.dsn;
    EXPECT_TRUE(p.error().text().starts_with(c.error)) << c.dsn << ": " << p.error().text();
    EXPECT_EQ(as_dm_error(p.error()), nullptr);
    // No part of the DSN is quoted: "parse DSN: " and a fixed reason.
    for (std::string_view part : {"SYSDBA", "p@ss", "h:1", "127.0", "a=b"}) {
      // Only parts that occur in the DSN are checked, so the error text must not echo any of them.
      if (c.dsn.find(part) != std::string_view::npos) {
        EXPECT_EQ(p.error().text().find(part), std::string::npos)
            << c.dsn << ": " << p.error().text();
      }
    }
  }
}

TEST(SplitAddress, HostsAsWrittenAndMalformedAddresses) {
  struct Good {
    std::string_view address;
    std::string_view host;
    std::int32_t port;
  };
  // Port 5236 is used when none is given, bracketed IPv6 keeps its zone, and 65535 is the largest
  // port accepted.
  const Good good[] = {
      {"10.0.0.5:5236", "10.0.0.5", 5236},
      {"10.0.0.5", "10.0.0.5", 5236},
      {"dbhost:5237", "dbhost", 5237},
      {"db-1.example_x", "db-1.example_x", 5236},
      {"[::1]:6000", "::1", 6000},
      {"[fe80::1%eth0]", "fe80::1%eth0", 5236},
      {"h:65535", "h", 65535},
  };
  for (const auto& c : good) {
    auto hp = splitAddress(c.address);
    ASSERT_TRUE(hp) << c.address << ": " << hp.error().text();
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
  // Refused are a missing host, an empty, zero, negative or out-of-range port, unbracketed IPv6,
  // text after or inside the brackets that is not a port or address, and spaces or slashes in the
  // host.
  const std::string_view bad[] = {"",           ":5236",  "h:",   "h:0",          "h:65536",
                                  "h:99999999", "h:-1",   "::1",  "fe80::1:5236", "[::1]x",
                                  "[::1]:",     "[zz]:1", "[]:1", "h h:1",        "h/x"};
  for (std::string_view a : bad) {
    auto hp = splitAddress(a);
    ASSERT_FALSE(hp) << a;
    EXPECT_TRUE(hp.error().text().starts_with("invalid DSN address")) << hp.error().text();
  }
}

TEST(MaskDSN, HidesEverySecret) {
  // Password keys are matched even percent-encoded or in other cases, and a url value is masked
  // only when it holds a password. Refused texts are masked from the first ':' after the scheme up
  // to the '@' or '&'.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"dm://SYSDBA:Secret1@10.0.0.5:5236?schema=a", "dm://SYSDBA:xxxxx@10.0.0.5:5236?schema=a"},
      {"dm://SYSDBA:p%40ss@h", "dm://SYSDBA:xxxxx@h"},
      {"dm://SYSDBA:p@ss@h", "dm://SYSDBA:xxxxx@h"},
      {"dm://SYSDBA:pa/ss@h:1?x=1", "dm://SYSDBA:xxxxx@h:1?x=1"},
      {"dm://h:1?password=Secret1&PassWord=Secret2&ukeypin=9999&appName=a%40b",
       "dm://h:1?password=xxxxx&PassWord=xxxxx&ukeypin=xxxxx&appName=a%40b"},
      {"dm://h:1?pass%77ord=Secret1#frag", "dm://h:1?pass%77ord=xxxxx#frag"},
      {"dm://h:1?URL=dm%3A%2F%2Fu%3ASecret1%40h", "dm://h:1?URL=xxxxx"},
      {"dm://h:1?url=dm%3A%2F%2Fh", "dm://h:1?url=dm%3A%2F%2Fh"},
      {"dm://SYSDBA@h:1", "dm://SYSDBA@h:1"},
      {"dm://SYSDBA:@h:1", "dm://SYSDBA:@h:1"},
      {"dm://h:5236", "dm://h:5236"},
      {"SYSDBA:Secret1@h", "SYSDBA:xxxxx@h"},
      {"", ""},
      // Texts the parser refuses are hidden as their writer meant them: a
      // raw '?' in the password, a password in the query holding '@', both.
      {"dm://SYSDBA:12?a=b@127.0.0.1:5236", "dm://SYSDBA:xxxxx@127.0.0.1:5236"},
      {"dm://SYSDBA:Secret1?x@h:1?password=Secret2", "dm://SYSDBA:xxxxx@h:1?password=xxxxx"},
      {"dm://h:1?password=Sec@ret1", "dm://h:xxxxx"},
      {"dm://SYSDBA:12?password=Sec@ret1", "dm://SYSDBA:xxxxx"},
      {"dm://h:1?url=dm://u:Secret1@h&x=1", "dm://h:xxxxx&x=1"},
      {"---dm-dsn=dm://SYSDBA:Secret1@h:1", "---dm-dsn=dm:xxxxx@h:1"},
  };
  // Masking a masked text must change nothing, so a DSN logged twice shows no more than the first
  // time.
  for (auto [in, want] : cases) {
    EXPECT_EQ(maskDSN(in), want) << in;
    EXPECT_EQ(maskDSN(want), want) << in;
  }
}

TEST(MaskDSN, ThePasswordTheParserReadsIsTheMask) {
  // Every secret the parser takes from the masked DSN is the mask, and the
  // rest reads as before.
  const std::string_view dsns[] = {
      "dm://SYSDBA:Secret1@10.0.0.5:5236?schema=a&password=Secret2",
      "dm://SYS%3ADBA:Sec%3Fre%23t%401@h:1/path?uKeyPin=Secret3&PASSWORD=Secret4",
      "dm://h:1?password=Secret1&password=Secret2&pass%77ord=Secret3&ukeypin=Secret4#x",
      "dm://u:S%40ecret1@[::1]:5236?appName=App%26password%3Dx",
  };
  // Parsing the masked DSN must give the mask as each secret and the same address, user and
  // appName as the original.
  for (std::string_view dsn : dsns) {
    auto plain = ParseDSN(dsn);
    ASSERT_TRUE(plain) << dsn;
    std::string masked = maskDSN(dsn);
    EXPECT_EQ(masked.find("Secret"), std::string::npos) << masked;
    auto p = ParseDSN(masked);
    ASSERT_TRUE(p) << masked;
    EXPECT_EQ(p->address, plain->address) << masked;
    EXPECT_EQ(p->props.GetString("user", ""), plain->props.GetString("user", "")) << masked;
    EXPECT_EQ(p->props.GetString("password", ""), "xxxxx") << masked;
    if (plain->props.Has("ukeypin")) {
      EXPECT_EQ(p->props.GetString("ukeypin", ""), "xxxxx") << masked;
    }
    EXPECT_EQ(p->props.GetString("appName", ""), plain->props.GetString("appName", "")) << masked;
  }
}

}  // namespace
}  // namespace dm::config
