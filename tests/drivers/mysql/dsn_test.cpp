/*
 * Tests the DSN parser and the password masker of the mysql driver. Valid DSNs must fill the
 * expected config fields. Malformed ones must fail with a fixed message that never contains any
 * part of the password. Masking must replace the password with xxxxx, give the same output when
 * applied again, and leave a DSN that parses to the same host and database.
 */
#include "drivers/mysql/dsn.h"

#include <gtest/gtest.h>

namespace drivers::mysql {
namespace {

TEST(MysqlDsnTest, ParsesTheCommonForms) {
  // The password keeps its '@', ':' and '/', so credentials end at the '@' just before the network
  // address.
  auto cfg =
      parse_dsn("root:p@ss:w/rd@tcp(10.0.0.5:3307)/shop?parseTime=true&timeout=1m30s&loc=Local");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->user, "root");
  EXPECT_EQ(cfg->password, "p@ss:w/rd");
  EXPECT_EQ(cfg->net, "tcp");
  EXPECT_EQ(cfg->host, "10.0.0.5");
  EXPECT_EQ(cfg->port, 3307u);
  EXPECT_EQ(cfg->db, "shop");
  EXPECT_TRUE(cfg->parse_time);
  // 1m30s is 60 + 30 = 90 seconds.
  EXPECT_EQ(cfg->timeout, std::chrono::seconds(90));
  EXPECT_EQ(cfg->loc, TimeLocation::local);
  EXPECT_FALSE(cfg->stream_results);
  // streamResults is false unless the DSN sets it.
  auto streamed = parse_dsn("u@tcp(h:1)/?streamResults=true");
  ASSERT_TRUE(streamed);
  EXPECT_TRUE(streamed->stream_results);

  // Nothing after the slash means no database.
  auto shipped = parse_dsn("root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true");
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->db, "");
  EXPECT_EQ(shipped->port, 3306u);

  auto bare = parse_dsn("/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "127.0.0.1");
  EXPECT_EQ(bare->user, "");

  // An IPv6 host sits in brackets, which the parser strips.
  auto v6 = parse_dsn("u@tcp([::1]:4000)/d%20b?charset=latin1,utf8");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 4000u);
  // The database name is percent-decoded: %20 becomes a space.
  EXPECT_EQ(v6->db, "d b");
  // Of a comma-separated charset list, the first entry is kept.
  EXPECT_EQ(v6->charset, "latin1");

  auto sock = parse_dsn("u:p@unix(/run/mysqld.sock)/x");
  ASSERT_TRUE(sock);
  EXPECT_EQ(sock->net, "unix");
  EXPECT_EQ(sock->socket, "/run/mysqld.sock");
}

// Each message is fixed text that names the faulty part, and none may contain "sek" from the
// password.
TEST(MysqlDsnTest, RejectsMalformedDsnsWithoutShowingThePassword) {
  // 99999 is above the largest TCP port, 65535.
  const std::pair<const char*, const char*> cases[] = {
      {"root:sekrit@tcp(127.0.0.1:3306)",
       "invalid DSN: missing the slash separating the database name"},
      {"root:sekrit@tcp(127.0.0.1:3306)/?bogus=1", "invalid DSN: unknown parameter \"bogus\""},
      {"root:sekrit@tcp(127.0.0.1:99999)/", "invalid DSN: bad port in the network address"},
      {"root:sekrit@tcp(127.0.0.1:3306/",
       "invalid DSN: network address not terminated (missing closing brace)"},
      {"root:sekrit@udp(127.0.0.1:3306)/", "invalid DSN: unknown network (tcp or unix)"},
      {"root:sekrit@/?parseTime=yes", "invalid DSN: invalid bool value for parseTime: yes"},
      {"root:sekrit@/?timeout=5",
       "invalid DSN: invalid timeout: time: missing unit in duration \"5\""},
      {"root:sekrit@/?collation=utf8mb4_bin;DROP",
       "invalid DSN: invalid collation \"utf8mb4_bin;DROP\""},
      {"root:sekrit@/?loc=Mars", "invalid DSN: unsupported loc \"Mars\" (UTC or Local)"},
      // A '/' in the password of a DSN without a database slash: the text
      // before it reads as the network.
      {"root:sek/rit@tcp(127.0.0.1:3306)", "invalid DSN: unknown network (tcp or unix)"},
      {"root:sekrit/@tcp(127.0.0.1:3306)", "invalid DSN: unknown network (tcp or unix)"},
      {"root:sek?r/it@tcp(127.0.0.1:3306)", "invalid DSN: unknown network (tcp or unix)"},
      {"tcp(h:sek/rit)@tcp(127.0.0.1:3306)",
       "invalid DSN: network address not terminated (missing closing brace)"},
      {"tcp(h:sek)/rit@tcp(127.0.0.1:3306)", "invalid DSN: bad port in the network address"},
  };
  for (const auto& [dsn, want] : cases) {
    auto r = parse_dsn(dsn);
    ASSERT_FALSE(r) << dsn;
    EXPECT_EQ(r.error().text(), want);
    EXPECT_EQ(r.error().text().find("sek"), std::string::npos);
  }
}

TEST(MysqlDsnTest, MaskHidesThePasswordStably) {
  // A DSN without a password, or with an empty one, comes back unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"root:quorblin@tcp(127.0.0.1:3306)/?parseTime=true",
       "root:xxxxx@tcp(127.0.0.1:3306)/?parseTime=true"},
      {"u:p@ss@tcp(h:1)/db", "u:xxxxx@tcp(h:1)/db"},
      {"u:p/ss@tcp(h:1)/db", "u:xxxxx@tcp(h:1)/db"},
      {"u:p:ss@/db", "u:xxxxx@/db"},
      {"u:ab/cd@tcp(h:1)", "u:xxxxx@tcp(h:1)"},
      {"u:ab?c/d@tcp(h:1)", "u:xxxxx@tcp(h:1)"},
      {"root@tcp(h:1)/", "root@tcp(h:1)/"},
      {"root:@tcp(h:1)/", "root:@tcp(h:1)/"},
      {"tcp(h:1)/db?loc=UTC", "tcp(h:1)/db?loc=UTC"},
      {"", ""},
  };
  for (auto [in, want] : cases) {
    EXPECT_EQ(mask_dsn(in), want) << in;
    // Masking an already masked DSN changes nothing.
    EXPECT_EQ(mask_dsn(want), want) << in;
    auto plain = parse_dsn(in);
    // Only DSNs that parse and have a password are checked for a masked parse.
    if (!plain || plain->password.empty()) continue;
    auto masked = parse_dsn(mask_dsn(in));
    ASSERT_TRUE(masked) << in;
    // The mask parses as the literal password xxxxx, while host and database stay the same.
    EXPECT_EQ(masked->password, "xxxxx") << in;
    EXPECT_EQ(masked->host, plain->host) << in;
    EXPECT_EQ(masked->db, plain->db) << in;
  }
}

}  // namespace
}  // namespace drivers::mysql
