// The result-set cache: size bound, least-recently-used eviction, keys that
// separate logins and servers, and entries kept in their arrival layout.
#include <gtest/gtest.h>

#include "dm/rs_cache.h"

#include "dm/proto/packet_buffer.h"

namespace dm {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

session::execRetInfo result(std::int64_t bytes, bool bulk = false) {
  session::execRetInfo r;
  r.hasResultSet = true;
  r.rsSizeof = bytes;
  r.rsBdta = bulk;
  r.updateCount = 1;
  // One row in the row layout: prefix, row id, column prefix, "v".
  proto::PacketBuffer frame;
  for (int b : {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0, int{'v'}})
    frame.writeUint8(static_cast<std::uint8_t>(b));
  EXPECT_TRUE(session::read_rows(frame, false, 1, 1, -1, r.rsDatas));
  return r;
}

rsPoolKey key(std::string sql, std::string user = "U1", std::string server = "h:1") {
  return {"guid", std::move(server), std::move(user), "S", std::move(sql), 0};
}

TEST(RsCache, BoundedWithLeastRecentlyUsedEviction) {
  rsPool pool;
  EXPECT_FALSE(pool.put(key("big"), {}, result(2 * kMiB), kMiB)) << "larger than the whole cache";
  EXPECT_EQ(pool.size(), 0u);

  ASSERT_TRUE(pool.put(key("a"), {}, result(400 * 1024), kMiB));
  ASSERT_TRUE(pool.put(key("b"), {}, result(400 * 1024), kMiB));
  ASSERT_TRUE(pool.get(key("a")));  // a is now the most recent
  ASSERT_TRUE(pool.put(key("c"), {}, result(200 * 1024), kMiB));
  EXPECT_EQ(pool.totalDataLen(), 1000 * 1024);
  ASSERT_TRUE(pool.put(key("d"), {}, result(400 * 1024), kMiB));
  EXPECT_FALSE(pool.get(key("b"))) << "least recently used goes first";
  EXPECT_TRUE(pool.get(key("a")));
  EXPECT_TRUE(pool.get(key("c")));
  EXPECT_TRUE(pool.get(key("d")));
  EXPECT_EQ(pool.totalDataLen(), 1000 * 1024);

  // Replacing an entry does not count it twice.
  ASSERT_TRUE(pool.put(key("d"), {}, result(100 * 1024), kMiB));
  EXPECT_EQ(pool.totalDataLen(), 700 * 1024);
}

TEST(RsCache, KeysSeparateLoginsAndServersAndKeepTheLayout) {
  rsPool pool;
  session::ColumnDesc c;
  c.name = "X";
  ASSERT_TRUE(pool.put(key("q"), {c}, result(10, /*bulk=*/true), kMiB));
  EXPECT_FALSE(pool.get(key("q", "U2"))) << "another login must not see these rows";
  EXPECT_FALSE(pool.get(key("q", "U1", "h:2")));
  auto hit = pool.get(key("q"));
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->execInfo.rsBdta);
  // The entry keeps the rows' bytes of its own.
  auto v = hit->execInfo.rsDatas.value(0, 1);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::string(v->begin(), v->end()), "v");
  ASSERT_EQ(hit->columns.size(), 1u);
  EXPECT_EQ(hit->columns[0].name, "X");
}

}  // namespace
}  // namespace dm
