// BLOB and CLOB values through the driver and a real dmsim: written by
// bound arguments (from memory and from a stream), read back equal, in
// UTF-8 and GB18030 sessions; a LOB read after its connection closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/ha/endpoint_group.h"
#include "dm/dm_driver.h"
#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/session/statement_exec.h"
#include "dm/types/dm_lob.h"
#include "dm/types/type_code.h"
#include "dmserver/lob_store.h"
#include "dmserver/test_fixture.h"
#include "dmsim_db_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"

namespace dm {
namespace {

using dmserver::testing::DmsimProcess;

// `n` bytes that differ from piece to piece, so a piece out of place shows.
sqldb::Bytes pattern(std::size_t n) {
  sqldb::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + i / 997) & 0xFF);
  return b;
}

// `n` characters mixing one-byte and multi-byte ones.
std::string text(std::size_t n) {
  static const char* const kChars[] = {"a", "\xE4\xB8\xAD", "z", "\xE6\x96\x87", "0"};
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kChars[(i * 7 + i / 13) % 5];
  return s;
}

// A stream that hands its bytes out in short reads, like a pipe.
class ShortReads final : public proto::ByteReader {
 public:
  ShortReads(sqldb::Bytes content, std::size_t step) : content_(std::move(content)), step_(step) {}
  proto::ReadChunk read(std::span<std::uint8_t> dst) override {
    const std::size_t n = std::min({step_, dst.size(), content_.size() - pos_});
    if (n > 0) std::memcpy(dst.data(), content_.data() + pos_, n);  // empty content has no data()
    pos_ += n;
    return {n, pos_ == content_.size(), std::nullopt};
  }

 private:
  sqldb::Bytes content_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

sqldb::Value streamOf(sqldb::Bytes content, std::int32_t code) {
  return std::shared_ptr<const sqldb::CustomValue>(std::make_shared<types::DmLobStream>(
      std::make_shared<ShortReads>(std::move(content), 3001), code));
}

class DmsimLob : public testing::DmsimDb {
 protected:
  void SetUp() override {
    DmsimDb::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(db_->exec(ctx_, "create table t (id int, b blob, c clob)"));
  }

  // Inserts row `id` with `b` and `clob`, reads it back, and expects `blob`
  // (what `b` sends) and `clob`.
  void writeAndReadBack(std::int64_t id, const sqldb::Value& b, const sqldb::Bytes& blob,
                        const std::string& clob) {
    auto ins = db_->exec(ctx_, "insert into t values (?, ?, ?)", id, b, sqldb::Value(clob));
    ASSERT_TRUE(ins) << ins.error().text();
    auto rows = db_->query(ctx_, "select b, c from t where id = ?", id);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_TRUE(rows->next()) << rows->err().error().text();
    sqldb::Bytes gotB;
    std::string gotC;
    ASSERT_TRUE(rows->scan(gotB, gotC));
    EXPECT_EQ(gotB.size(), blob.size());
    EXPECT_TRUE(gotB == blob);
    EXPECT_EQ(gotC.size(), clob.size());
    EXPECT_TRUE(gotC == clob);
  }
};

TEST_P(DmsimLob, WrittenAndReadBackEqual) {
  // 0 and 1 byte, in the row, just past it, exactly one piece of each
  // request kind, several pieces, and more put-data pieces than go out
  // before the first reply is read.
  const std::size_t sizes[] = {0,
                               1,
                               dmserver::LobStore::kInRowLimit,
                               dmserver::LobStore::kInRowLimit + 1,
                               16000,
                               32000,
                               70001,
                               (session::kPutDataInFlight * 2 + 3) * session::kPutDataChunk + 7};
  std::int64_t id = 0;
  for (std::size_t n : sizes) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << (streamed ? " streamed" : " from memory"));
      const sqldb::Bytes blob = pattern(n);
      const std::string clob = text(n);
      sqldb::Value b = streamed ? streamOf(blob, types::BLOB) : sqldb::Value(blob);
      ASSERT_NO_FATAL_FAILURE(writeAndReadBack(++id, b, blob, clob));
    }
  }
}

// A 64 MiB BLOB from a stream and a CLOB of as many bytes from memory: the
// sizes where a LOB cannot be taken for a value in a row.
TEST_P(DmsimLob, SixtyFourMebibytesWrittenAndReadBackEqual) {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  const sqldb::Bytes blob = pattern(kSize);
  std::string clob = text(kSize / 4);  // under 32 MiB of mixed characters
  clob.resize(kSize - 1, 'x');
  clob += 'y';
  writeAndReadBack(64, streamOf(blob, types::BLOB), blob, clob);
}

// Scanned into DmBlob / DmClob destinations: with LobLocator the values
// keep their locators (content left on the server) and read back equal in
// pieces smaller than the value; without it they hold what came whole.
TEST_P(DmsimLob, ScannedIntoLobDestinations) {
  auto located = sqldb::DB::open(
      "dm", "dm://SYSDBA:" + sim_->password() + "@" + sim_->address() + "?LobLocator=true");
  ASSERT_TRUE(located) << located.error().text();
  struct Case {
    std::size_t n;
    bool locator;
    bool onServer;
  };
  const Case cases[] = {{300001, true, true},
                        {200, true, false},  // in the row, BLOB and CLOB alike
                        {0, true, false},
                        {70001, false, false}};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << (c.locator ? " by locator" : " whole"));
    const sqldb::Bytes blob = pattern(c.n);
    const std::string clob = text(c.n);
    ++id;
    ASSERT_TRUE(db_->exec(ctx_, "insert into t values (?, ?, ?)", std::int64_t{id}, blob, clob));
    sqldb::DB& db = c.locator ? *located : *db_;
    auto rows = db.query(ctx_, "select b, c from t where id = ?", std::int64_t{id});
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_TRUE(rows->next()) << rows->err().error().text();
    types::DmBlob b;
    types::DmClob k;
    auto scanned = rows->scan(b, k);
    ASSERT_TRUE(scanned) << scanned.error().text();
    EXPECT_EQ(b.onServer(), c.onServer);
    EXPECT_EQ(k.onServer(), c.onServer);
    auto blobLength = b.GetLength();
    ASSERT_TRUE(blobLength) << blobLength.error().text();
    EXPECT_EQ(*blobLength, static_cast<std::int64_t>(c.n));

    sqldb::Bytes gotB;
    std::uint8_t piece[65536];
    for (;;) {
      auto n = b.Read(piece);
      ASSERT_TRUE(n) << n.error().text();
      if (*n == 0) break;
      gotB.insert(gotB.end(), piece, piece + *n);
    }
    EXPECT_TRUE(gotB == blob);
    std::string gotC;
    for (std::int64_t pos = 1;; pos += 20000) {
      auto part = k.getSubString(pos, 20000);
      ASSERT_TRUE(part) << part.error().text();
      if (part->empty()) break;
      gotC += *part;
    }
    EXPECT_EQ(gotC.size(), clob.size());
    EXPECT_TRUE(gotC == clob);
    // Reading left the value where it was: a locator still names the server's content.
    EXPECT_EQ(b.onServer(), c.onServer);
    ASSERT_TRUE(rows->close());
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, DmsimLob, ::testing::Values("UTF-8", "GB18030"));

std::vector<sqldb::NamedValue> args(std::vector<sqldb::Value> values) {
  std::vector<sqldb::NamedValue> out;
  for (auto& v : values) out.push_back({static_cast<int>(out.size()) + 1, {}, std::move(v)});
  return out;
}

// A LOB read on demand streams in pieces, and once its connection is closed
// answers a clean error instead of reaching a transport that is gone.
TEST(DmsimLobRead, OnDemandThenAfterClose) {
  std::string why;
  auto sim = DmsimProcess::start({}, &why);
  ASSERT_TRUE(sim) << why;
  auto connector = testing::directConnector(*sim);
  const auto ctx = sqldb::Context::background();
  auto conn = connector->Connect(ctx);
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE((*conn)->exec(ctx, "create table t (b blob)", {}));
  const sqldb::Bytes content = pattern(100000);
  ASSERT_TRUE((*conn)->exec(ctx, "insert into t values (?)", args({sqldb::Value(content)})));
  auto rows = (*conn)->query(ctx, "select b from t", {});
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  ASSERT_TRUE((*rows)->close());

  // The server keeps that value under the session's first LOB id.
  std::shared_ptr<types::LobChannel> channel = (*conn)->textCodec().lobs;
  ASSERT_TRUE(channel);
  proto::Bytes locator(types::kLocatorNewHeader, 0);
  proto::codec::store<std::int64_t>(locator.data() + 1, 1);
  proto::codec::store<std::int32_t>(locator.data() + 9, static_cast<std::int32_t>(content.size()));
  auto blob = types::DmBlob::newBlobFromDB(locator, channel, types::Column{}, {}, false);
  ASSERT_TRUE(blob) << blob.error().text();
  sqldb::Bytes got;
  std::uint8_t piece[7000];
  for (;;) {
    auto n = (*blob)->Read(piece);
    ASSERT_TRUE(n) << n.error().text();
    if (*n == 0) break;
    got.insert(got.end(), piece, piece + *n);
  }
  EXPECT_TRUE(got == content);

  ASSERT_TRUE((*conn)->Close());
  auto after = (*blob)->getBytes(1, 10);
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(sqldb::Marker::bad_connection)) << after.error().text();
  conn->reset();
  auto gone = (*blob)->getBytes(1, 10);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(sqldb::Marker::bad_connection)) << gone.error().text();
}

}  // namespace
}  // namespace dm
