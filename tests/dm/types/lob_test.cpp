/*
 * Tests the large-object types against an in-memory channel. It covers decoding in-row and off-row
 * locators, rejecting malformed ones, and counting CLOB length in characters under different
 * session encodings. It also covers reading off-row contents on demand, streaming them through
 * binders in pieces, and writing LOBs back as control data, streams or inline text. Helpers build
 * locators byte by byte in the layout the decoder reads. FakeChannel answers server calls by blob
 * id and logs each read, so tests can check offsets, piece sizes and how often the server was
 * asked.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/proto/byte_codec.h"
#include "dm/types/dm_lob.h"
#include "dm/types/lob_value.h"
#include "dm/types/off_row_binder.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"
#include "types_testing.h"

namespace dm::types {
namespace {

using proto::Bytes;
using proto::codec::append;
using testing::bytesOf;
using testing::col;
using testing::errCode;
using testing::param;

// Error that both the BLOB and CLOB decoders must give for every malformed locator.
constexpr std::int32_t kMsgCheck = 6002;
// Error for a getBytes position or length outside the content.
constexpr std::int32_t kInvalidLenOrOffset = 6057;

// A server that holds LOB contents by blob id and records every request.
class FakeChannel final : public LobChannel {
 public:
  // The flag tells the decoder which locator layout this session sends.
  explicit FakeChannel(bool newLobFlag = true) : newLobFlag_(newLobFlag) {}
  bool newLobFlag() const override { return newLobFlag_; }
  // Counts each call so a test can show the length is asked for once. A lobFlag of 1 measures in
  // characters, any other value in bytes. An unknown blob id throws from map::at.
  sqldb::Result<std::int64_t> lobLength(const session::LobLocation& lob) override {
    ++lengthCalls;
    if (failing) return sqldb::fail(sqldb::Error("connection closed"));
    const std::string& c = contents.at(lob.blobId);
    return lob.lobFlag == 1 ? static_cast<std::int64_t>(chars(c))
                            : static_cast<std::int64_t>(c.size());
  }
  // start is 0-based. The request is logged before any failure, so a test sees the read that
  // broke. With failAfter = 1 the first read succeeds and every later one fails.
  sqldb::Result<std::string> readBlob(session::LobLocation& lob, std::int32_t start,
                                      std::int32_t length) override {
    reads.push_back({start, length});
    if (failing || (failAfter >= 0 && static_cast<int>(reads.size()) > failAfter))
      return sqldb::fail(sqldb::Error("connection closed"));
    return contents.at(lob.blobId)
        .substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  }
  // start and length count UTF-8 characters. The loop stops at each character boundary and at the
  // end of the text. from is set at the boundary where character start begins. The piece ends
  // where character start + length begins, or at the end of the text if it runs past. For
  // "a\xC3\xA9z" with start 1 and length 2, from is 1 and the end is 4, so the result is the three
  // bytes \xC3\xA9z.
  sqldb::Result<std::string> readClob(session::LobLocation& lob, std::int32_t start,
                                      std::int32_t length, std::string_view) override {
    reads.push_back({start, length});
    if (failing) return sqldb::fail(sqldb::Error("connection closed"));
    const std::string& c = contents.at(lob.blobId);
    std::size_t from = 0, n = 0;
    for (std::size_t i = 0, k = 0; i <= c.size(); ++i) {
      if (i == c.size() || (static_cast<unsigned char>(c[i]) & 0xC0) != 0x80) {
        if (k == static_cast<std::size_t>(start)) from = i;
        if (k == static_cast<std::size_t>(start + length) || i == c.size()) {
          n = i - from;
          break;
        }
        ++k;
      }
    }
    return c.substr(from, n);
  }
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character.
  static std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
  }

  struct Read {
    std::int32_t start, length;
  };
  std::map<std::int64_t, std::string> contents;
  // Every readBlob and readClob request in order, failed ones included.
  std::vector<Read> reads;
  int lengthCalls = 0;
  bool failing = false;
  // -1 turns off failing by count.
  int failAfter = -1;

 private:
  bool newLobFlag_;
};

Bytes inRowLocator(std::int64_t id, std::string_view content) {
  // In-row layout: flag byte 1, an 8-byte id, a 4-byte little-endian length at bytes 9-12, then
  // the content. Tests overwrite bytes 9-12 to forge bad lengths.
  Bytes b;
  append<std::uint8_t>(b, 1);
  append<std::int64_t>(b, id);
  append<std::int32_t>(b, static_cast<std::int32_t>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

// Off-row locator of a NewLobFlag session, every field distinct.
Bytes offRowLocator(std::int64_t id, std::int32_t length) {
  // 43 bytes in all. The first 21 (flag 0, id, length, groupId, fileId, pageNo) are the whole
  // locator of a session without NewLobFlag.
  Bytes b;
  append<std::uint8_t>(b, 0);
  append<std::int64_t>(b, id);
  append<std::int32_t>(b, length);
  append<std::int16_t>(b, 0x0102);              // groupId
  append<std::int16_t>(b, 0x0304);              // fileId
  append<std::int32_t>(b, 0x05060708);          // pageNo
  append<std::int32_t>(b, 0x11121314);          // tabId
  append<std::int16_t>(b, 0x1516);              // colId
  append<std::int64_t>(b, 0x2122232425262728);  // rowId
  append<std::int16_t>(b, 0x3132);              // exGroupId
  append<std::int16_t>(b, 0x3334);              // exFileId
  append<std::int32_t>(b, 0x35363738);          // exPageNo
  return b;
}

TEST(LobLocator, InRowBlobReadsWithoutTheServer) {
  // Flag 1, id 9, length 3, then the three content bytes.
  const Bytes loc = {0x01, 9, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 'c'};
  auto blob = DmBlob::newBlobFromDB(loc, nullptr, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob) << blob.error().text();
  EXPECT_EQ((*blob)->record().blobId, 9);
  EXPECT_EQ(*(*blob)->GetLength(), 3);
  // Positions are 1-based and a length past the end is clipped. Position 4, one past the last
  // byte, gives empty bytes, while 5, 0 or a negative length are errors.
  EXPECT_EQ(*(*blob)->getBytes(1, 10), bytesOf("abc"));
  EXPECT_EQ(*(*blob)->getBytes(4, 1), Bytes{});
  EXPECT_EQ(errCode((*blob)->getBytes(5, 1)), kInvalidLenOrOffset);
  EXPECT_EQ(errCode((*blob)->getBytes(0, 1)), kInvalidLenOrOffset);
  EXPECT_EQ(errCode((*blob)->getBytes(1, -1)), kInvalidLenOrOffset);

  // Read keeps a cursor across calls: first two bytes, then the one left, then 0 at the end.
  std::uint8_t two[2];
  EXPECT_EQ(*(*blob)->Read(two), 2u);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(*(*blob)->Read(two), 1u);
  EXPECT_EQ(two[0], 'c');
  EXPECT_EQ(*(*blob)->Read(two), 0u);
}

TEST(LobLocator, OffRowFieldsAndControlData) {
  auto channel = std::make_shared<FakeChannel>(true);
  auto blob =
      DmBlob::newBlobFromDB(offRowLocator(42, 5), channel, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob) << blob.error().text();
  const lob& r = (*blob)->record();
  EXPECT_FALSE(r.inRow);
  EXPECT_EQ(r.groupId, 0x0102);
  EXPECT_EQ(r.fileId, 0x0304);
  EXPECT_EQ(r.pageNo, 0x05060708);
  // The current file and page start out as the locator's own.
  EXPECT_EQ(r.curFileId, 0x0304);
  EXPECT_EQ(r.curPageNo, 0x05060708);
  EXPECT_EQ(r.tabId, 0x11121314);
  EXPECT_EQ(r.colId, 0x1516);
  EXPECT_EQ(r.rowId, 0x2122232425262728);
  EXPECT_EQ(r.exPageNo, 0x35363738);

  // Control data: byte 2, the id, FF FF FF FF, then the locator's fields.
  Bytes ctl = offRowLocator(42, 5);
  ctl[0] = 2;
  ctl[9] = ctl[10] = ctl[11] = ctl[12] = 0xFF;
  EXPECT_EQ(buildCtlData(r, true), ctl);
  // Without NewLobFlag the control data stops after pageNo, at the same 21 bytes as the short
  // locator.
  EXPECT_EQ(buildCtlData(r, false), Bytes(ctl.begin(), ctl.begin() + 21));

  // Without NewLobFlag the table and column come from the column descriptor.
  Column c = col(BLOB);
  c.lobTabId = 77;
  c.lobColId = 3;
  const Bytes full = offRowLocator(42, 5);
  auto old = DmBlob::newBlobFromDB(Bytes(full.begin(), full.begin() + 21),
                                   std::make_shared<FakeChannel>(false), c, ValueSettings{}, false);
  ASSERT_TRUE(old) << old.error().text();
  EXPECT_EQ((*old)->record().tabId, 77);
  EXPECT_EQ((*old)->record().colId, 3);
  EXPECT_EQ((*old)->record().pageNo, 0x05060708);
}

// Lengths in a locator are the peer's: none of them may lead a read past
// the bytes that came.
TEST(LobLocator, MalformedLocatorsAreCleanErrors) {
  // Bytes 9-12 hold the in-row length. All FF is -1, 4 claims one byte more than the three
  // present, and 0x7F in the top byte makes 0x7F000003.
  Bytes negative = inRowLocator(1, "abc");
  negative[9] = negative[10] = negative[11] = negative[12] = 0xFF;
  Bytes overlong = inRowLocator(1, "abc");
  overlong[9] = 4;
  const Bytes full = offRowLocator(1, 5);
  Bytes huge = inRowLocator(1, "abc");
  huge[12] = 0x7F;
  struct Case {
    const char* name;
    Bytes loc;
    bool newLobFlag;
  } cases[] = {
      {"empty", {}, false},
      {"12 bytes", Bytes(12, 1), false},
      {"negative length", negative, false},
      {"in-row length one beyond", overlong, false},
      {"in-row length near 2 GiB", huge, false},
      {"off-row without its position", Bytes(full.begin(), full.begin() + 20), false},
      {"NewLobFlag header cut", Bytes(full.begin(), full.end() - 1), true},
  };
  // The 12-byte case falls short of the 13-byte in-row header. The 20-byte case lacks the last
  // byte of pageNo, and the cut case lacks the last byte of the NewLobFlag fields.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = std::make_shared<FakeChannel>(c.newLobFlag);
    EXPECT_EQ(errCode(DmBlob::newBlobFromDB(c.loc, channel, col(BLOB), ValueSettings{}, false)),
              kMsgCheck);
    EXPECT_EQ(errCode(DmClob::newClobFromDB(c.loc, channel, col(CLOB), ValueSettings{}, false)),
              kMsgCheck);
  }
}

TEST(LobClob, InRowLengthCountsCharacters) {
  testing::Session utf8("UTF-8");
  auto clob = DmClob::newClobFromDB(inRowLocator(1, "\xE4\xB8\xAD\xE6\x96\x87"), nullptr, col(CLOB),
                                    utf8.settings, false);
  ASSERT_TRUE(clob);
  // Each of the two characters takes three UTF-8 bytes, so the length is 2, not 6; getSubString(2,
  // 5) is clipped to the last character.
  EXPECT_EQ(*(*clob)->GetLength(), 2);
  EXPECT_EQ(*(*clob)->getSubString(2, 5), "\xE6\x96\x87");

  testing::Session gb("GB18030");
  auto gbClob = DmClob::newClobFromDB(inRowLocator(1, "\xD6\xD0\xCE\xC4"), nullptr, col(CLOB),
                                      gb.settings, false);
  ASSERT_TRUE(gbClob) << gbClob.error().text();
  EXPECT_EQ(*(*gbClob)->GetLength(), 2);
  // Four GB18030 bytes are the same two characters. getSubString returns them as UTF-8, so the
  // CLOB converts from the session encoding.
  EXPECT_EQ(*(*gbClob)->getSubString(1, 2), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(LobServer, ReadsOnDemandAndFailsCleanlyWhenTheConnectionIsGone) {
  auto channel = std::make_shared<FakeChannel>();
  channel->contents[42] = "0123456789";
  auto blob =
      DmBlob::newBlobFromDB(offRowLocator(42, 10), channel, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob);
  // Making an off-row BLOB reads nothing from the server.
  EXPECT_TRUE(channel->reads.empty());
  EXPECT_EQ(*(*blob)->getBytes(3, 4), bytesOf("2345"));
  ASSERT_EQ(channel->reads.size(), 1u);
  // Position 3 for 4 bytes becomes one server read at start 2.
  EXPECT_EQ(channel->reads[0].start, 2);  // 0-based on the wire
  EXPECT_EQ(channel->reads[0].length, 4);

  channel->failing = true;
  auto gone = (*blob)->getBytes(1, 1);
  ASSERT_FALSE(gone);
  // The channel's error text must reach the caller.
  EXPECT_NE(gone.error().text().find("connection closed"), std::string::npos);

  // An off-row CLOB learns its length from the server, once.
  channel->failing = false;
  channel->contents[7] = "a\xC3\xA9z";
  auto clob =
      DmClob::newClobFromDB(offRowLocator(7, 99), channel, col(CLOB), ValueSettings{}, false);
  ASSERT_TRUE(clob);
  // The content is four bytes but three characters, and the locator claims 99. GetLength reports
  // 3, so the count comes from the server, in characters, meaning this CLOB asks with lobFlag 1.
  EXPECT_EQ(*(*clob)->GetLength(), 3);
  EXPECT_EQ(*(*clob)->getSubString(2, 2), "\xC3\xA9z");
  // lengthCalls is still 1 after getSubString, so the length is kept after it is first learned.
  EXPECT_EQ(channel->lengthCalls, 1);
}

TEST(LobBinder, ServerBlobStreamsIn16000BytePieces) {
  auto channel = std::make_shared<FakeChannel>();
  channel->contents[5] = std::string(40000, 'q');
  auto blob =
      DmBlob::newBlobFromDB(offRowLocator(5, 40000), channel, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob);
  auto binder = OffRowBinder::newOffRowBlobBinder("UTF-8", *blob);
  ASSERT_TRUE(binder);
  EXPECT_TRUE((*binder)->offRow());
  auto all = (*binder)->readAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 40000u);
  // 40000 bytes go as 16000 + 16000 + 8000, each piece starting where the last ended.
  ASSERT_EQ(channel->reads.size(), 3u);
  EXPECT_EQ(channel->reads[0].length, 16000);
  EXPECT_EQ(channel->reads[1].start, 16000);
  EXPECT_EQ(channel->reads[2].length, 8000);
}

// A source that breaks must end the execution with its error: neither a
// loop that never ends nor a short value sent as a whole one.
TEST(LobBinder, FailingSourceAbortsWithItsError) {
  auto channel = std::make_shared<FakeChannel>();
  channel->contents[5] = std::string(40000, 'q');
  auto blob =
      DmBlob::newBlobFromDB(offRowLocator(5, 40000), channel, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob);
  // The first server read, made while the binder is built, succeeds; the second one fails.
  channel->failAfter = 1;
  auto binder = OffRowBinder::newOffRowBlobBinder("UTF-8", *blob);
  ASSERT_TRUE(binder);
  proto::chunkQueue q;
  ASSERT_TRUE((*binder)->read(q));  // the piece read when it was made
  auto broken = (*binder)->read(q);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text().find("connection closed"), std::string::npos);
  // After the failure the binder is not at its end, so the short data cannot pass for the whole
  // value.
  EXPECT_FALSE((*binder)->isReadOver());
}

// Hands out its content a few bytes at a time, like a pipe.
class TrickleReader final : public proto::ByteReader {
 public:
  TrickleReader(std::string content, std::size_t step, bool failAtEnd = false)
      : content_(std::move(content)), step_(step), failAtEnd_(failAtEnd) {}
  // Calls alternate between returning nothing yet and returning at most step bytes, which checks
  // that an empty read is not taken as the end. At the end the reader gives either a clean end or
  // a broken pipe.
  proto::ReadChunk read(std::span<std::uint8_t> dst) override {
    if (pos_ == content_.size()) {
      if (failAtEnd_) return {0, false, sqldb::Error("pipe broke")};
      return {0, true, std::nullopt};
    }
    if (stall_++ % 2 == 0) return {};  // nothing yet
    std::size_t n = std::min({step_, dst.size(), content_.size() - pos_});
    std::copy_n(content_.data() + pos_, n, dst.data());
    pos_ += n;
    return {n, false, std::nullopt};
  }

 private:
  std::string content_;
  std::size_t step_;
  bool failAtEnd_;
  std::size_t pos_ = 0;
  int stall_ = 0;
};

TEST(LobBinder, StreamEndsOnlyAtItsEnd) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
  auto binder =
      OffRowBinder::newOffRowReaderBinder(std::make_shared<TrickleReader>(content, 100), "UTF-8");
  ASSERT_TRUE(binder);
  // 100 bytes came first, yet the stream has not ended: it must go off the row.
  EXPECT_TRUE((*binder)->offRow());
  auto all = (*binder)->readAll();
  ASSERT_TRUE(all) << all.error().text();
  // All 5000 bytes arrive despite the empty reads between pieces.
  EXPECT_EQ(*all, bytesOf(content));

  // With 700-byte steps the content runs out and then the reader fails; readAll passes its error
  // text back unchanged.
  auto broken = OffRowBinder::newOffRowReaderBinder(
      std::make_shared<TrickleReader>(content, 700, true), "UTF-8");
  ASSERT_TRUE(broken);
  auto r = (*broken)->readAll();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "pipe broke");
}

TEST(LobBinder, InlineUpTo2048Bytes) {
  auto small = OffRowBinder::newOffRowBytesBinder(Bytes(2048, 1), "UTF-8");
  auto large = OffRowBinder::newOffRowBytesBinder(Bytes(2049, 1), "UTF-8");
  ASSERT_TRUE(small && large);
  EXPECT_FALSE((*small)->offRow());
  // 2048 bytes still go inline; one more byte sends the value off the row.
  EXPECT_TRUE((*large)->offRow());
}

TEST(LobWrite, ServerLobOfTheSameConnectionGoesBackByControlData) {
  auto channel = std::make_shared<FakeChannel>(true);
  channel->contents[42] = std::string(3000, 'x');
  auto blob =
      DmBlob::newBlobFromDB(offRowLocator(42, 3000), channel, col(BLOB), ValueSettings{}, false);
  ASSERT_TRUE(blob);
  ValueSettings same;
  same.lobs = channel;
  Bytes out;
  // A LOB read on the same channel goes back as its control data, and no content is read.
  auto w = (*blob)->encodeTo(param(BLOB), same, out);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->form, WireForm::Locator);
  EXPECT_EQ(out, buildCtlData((*blob)->record(), true));
  EXPECT_TRUE(channel->reads.empty());

  ValueSettings other;
  other.lobs = std::make_shared<FakeChannel>(true);
  // On another channel the content must be streamed, so the result has the off-row form and
  // carries a binder.
  auto streamed = (*blob)->encodeTo(param(BLOB), other, out);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->form, WireForm::OffRow);
  ASSERT_TRUE(streamed->binder);
}

TEST(LobWrite, ClobTextGoesInTheSessionEncoding) {
  testing::Session gb("GB18030");
  auto clob = DmClob::newClobOfLocal("\xE4\xB8\xAD\xE6\x96\x87");
  Bytes out;
  // Both a VARCHAR and a CLOB parameter get the UTF-8 text as the four GB18030 bytes, inline. out
  // is reused, and each call leaves only its own bytes.
  for (std::int32_t code : {VARCHAR, CLOB}) {
    SCOPED_TRACE(code);
    auto w = clob->encodeTo(param(code, 100), gb.settings, out);
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(w->form, WireForm::Inline);
    EXPECT_EQ(out, bytesOf("\xD6\xD0\xCE\xC4"));
  }
}

// A BLOB bound to an object type is an object value in BLOB form, never a
// silent NULL.
TEST(LobWrite, BlobToAnObjectTypeIsNotNull) {
  auto blob = DmBlob::newBlobOfLocal(bytesOf("not an object"));
  Parameter p = param(CLASS);
  Bytes out;
  auto w = blob->encodeTo(p, ValueSettings{}, out);
  // Either an error or any form other than NULL passes.
  ASSERT_FALSE(w.has_value() && w->form == WireForm::Null);
}

TEST(LobValue, NullAndScan) {
  DmBlob blob;
  // A DmBlob that holds nothing fails GetLength with 9012, and its Value is NULL.
  EXPECT_EQ(errCode(blob.GetLength()), 9012);
  EXPECT_TRUE(sqldb::is_null(blob.Value()));
  ASSERT_TRUE(blob.Scan(sqldb::Value(sqldb::Bytes{1, 2, 3})));
  EXPECT_EQ(*blob.GetLength(), 3);
  DmClob clob;
  ASSERT_TRUE(
      clob.Scan(sqldb::Value(std::string("\xE4\xB8\xAD"
                                         "a"))));
  // The scanned text is two characters in four UTF-8 bytes, and it makes the record local;
  // scanning an integer fails.
  EXPECT_EQ(*clob.GetLength(), 2);
  EXPECT_TRUE(clob.record().local);
  EXPECT_FALSE(clob.Scan(sqldb::Value(std::int64_t{1})));
}

}  // namespace
}  // namespace dm::types
