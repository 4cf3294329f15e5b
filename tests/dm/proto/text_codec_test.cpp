/*
 * Pins encodeText and decodeText, which convert between UTF-8 and a named character set. When a
 * connection is passed, its effectiveCharset replaces the name and is read on every call. Text
 * passes through unconverted when the name is exactly "UTF-8" or the connection's set is UTF-8.
 * Failures come back as one of three fixed texts.
 */
#include "dm/proto/text_codec.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dm::proto {
namespace {

using ::testing::ElementsAre;

// A connection whose effective character set the test sets.
class FakeConnection : public TextConnection {
 public:
  // charset is public so a test can change it between calls. The view that effectiveCharset
  // returns lasts only until charset is reassigned.
  explicit FakeConnection(std::string charset) : charset(std::move(charset)) {}
  std::string_view effectiveCharset() const override { return charset; }
  std::string charset;
};

// Copies the bytes one for one, with no conversion.
std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Pinned {
  std::string charset;
  std::string text;
  Bytes bytes;  // produced by an independent encoder (Python's codecs)
};

const std::vector<Pinned>& pinned() {
  static const std::vector<Pinned> cases = {
      {"GB18030", "中文测试", {0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4}},
      // Outside GBK: four-byte GB18030 sequences.
      {"GB18030", "€𝄞", {0xA2, 0xE3, 0x94, 0x32, 0xBE, 0x34}},
      {"GB18030", "a中b", {0x61, 0xD6, 0xD0, 0x62}},
      {"EUC-KR", "한국어", {0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE}},
      {"EUC-KR", "", {}},
  };
  return cases;
}

// Each case runs twice: by name with no connection, then through a connection set to the case's
// charset with a bogus name that must be ignored.
TEST(TextCodec, EncodesAndDecodesPinnedBytesWithAndWithoutConnection) {
  for (const auto& c : pinned()) {
    auto enc = encodeText(c.text, c.charset, nullptr);
    ASSERT_TRUE(enc) << c.charset << " " << c.text;
    EXPECT_EQ(*enc, c.bytes) << c.text;
    auto dec = decodeText(c.bytes, c.charset, nullptr);
    ASSERT_TRUE(dec) << c.text;
    EXPECT_EQ(*dec, c.text);

    FakeConnection conn(c.charset);
    EXPECT_EQ(*encodeText(c.text, "ignored-name", &conn), c.bytes) << c.text;
    EXPECT_EQ(*decodeText(c.bytes, "ignored-name", &conn), c.text);
  }
}

TEST(TextCodec, Utf8PassesThroughUnchangedEvenOnAGb18030Connection) {
  FakeConnection conn("GB18030");
  const std::string raw = "中\xff";  // not even valid UTF-8: nothing is converted
  // The name "UTF-8" wins over a GB18030 connection. The invalid byte returns as it went in, and
  // decoding yields D6 D0 raw.
  EXPECT_EQ(asText(*encodeText(raw, "UTF-8", &conn)), raw);
  EXPECT_EQ(*decodeText(Bytes{0xD6, 0xD0}, "UTF-8", &conn), "\xD6\xD0");
  // Only the exact name is the pass-through; other spellings convert.
  EXPECT_FALSE(encodeText("\xff", "utf-8", nullptr));
}

TEST(TextCodec, ConnectionFollowsItsEffectiveCharsetWhenItChanges) {
  FakeConnection conn("GB18030");
  // After switching to EUC-KR, the same GB18030 name yields EUC-KR bytes. After switching to
  // UTF-8, "é" comes out as C3 A9.
  EXPECT_THAT(*encodeText("中", "GB18030", &conn), ElementsAre(0xD6, 0xD0));
  conn.charset = "EUC-KR";
  EXPECT_THAT(*encodeText("한", "GB18030", &conn), ElementsAre(0xC7, 0xD1));
  EXPECT_EQ(*decodeText(Bytes{0xC7, 0xD1}, "GB18030", &conn), "한");
  conn.charset = "UTF-8";
  EXPECT_THAT(*encodeText("é", "GB18030", &conn), ElementsAre(0xC3, 0xA9));
}

TEST(TextCodec, SharedResultLivesInTheConnectionBuffer) {
  FakeConnection conn("GB18030");
  // The result lies in a buffer reached through the connection. The first text must be copied
  // before the second call overwrites it.
  auto first = decodeTextShared(Bytes{0xD6, 0xD0}, "GB18030", conn);
  ASSERT_TRUE(first);
  std::string copy(*first);
  auto second = decodeTextShared(Bytes{0xCE, 0xC4}, "GB18030", conn);
  ASSERT_TRUE(second);
  EXPECT_EQ(copy, "中");
  EXPECT_EQ(*second, "文");
  EXPECT_EQ(first->data(), second->data());  // one reused buffer
}

TEST(TextCodec, FailureTexts) {
  struct Case {
    std::string what;
    sqldb::Result<std::string> result;
    std::string text;
  };
  FakeConnection unknown("KLINGON-8");
  FakeConnection kr("EUC-KR");
  FakeConnection gb("GB18030");
  auto enc = [](sqldb::Result<Bytes> r) -> sqldb::Result<std::string> {
    if (!r) return sqldb::fail(r.error());
    return asText(*r);
  };
  // An unknown name, a //IGNORE suffix or an unknown connection set gives "Unsupported Charset!",
  // even when the name is valid. Invalid or unmappable UTF-8 gives "UTF8 To Charset error!", and
  // invalid or cut-off input bytes give "Charset To UTF8 error!".
  std::vector<Case> cases = {
      {"unknown name", enc(encodeText("a", "KLINGON-8", nullptr)), "Unsupported Charset!"},
      {"unknown name decoding", decodeText(Bytes{0x61}, "KLINGON-8", nullptr),
       "Unsupported Charset!"},
      {"conversion suffix refused", enc(encodeText("a", "GB18030//IGNORE", nullptr)),
       "Unsupported Charset!"},
      {"unknown connection charset", enc(encodeText("a", "GB18030", &unknown)),
       "Unsupported Charset!"},
      {"unknown connection charset decoding", decodeText(Bytes{0x61}, "GB18030", &unknown),
       "Unsupported Charset!"},
      {"invalid UTF-8", enc(encodeText("a\xC3", "GB18030", nullptr)), "UTF8 To Charset error!"},
      {"not in EUC-KR", enc(encodeText("a😀", "EUC-KR", &kr)), "UTF8 To Charset error!"},
      {"invalid GB18030", decodeText(Bytes{0xD6, 0x7F}, "GB18030", &gb), "Charset To UTF8 error!"},
      {"truncated GB18030", decodeText(Bytes{0x61, 0xD6}, "GB18030", nullptr),
       "Charset To UTF8 error!"},
      {"invalid EUC-KR", decodeText(Bytes{0xFF, 0xFF}, "EUC-KR", nullptr),
       "Charset To UTF8 error!"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().text(), c.text) << c.what;
  }
  // A failed conversion leaves the connection's state usable.
  EXPECT_EQ(*decodeText(Bytes{0xD6, 0xD0}, "GB18030", &gb), "中");
}

TEST(TextCodec, LongTextsConvertCompletely) {
  std::string text;
  Bytes expected;
  // 5000 repeats make 20000 UTF-8 bytes and 15000 GB18030 bytes, and every byte must match both
  // ways.
  for (int i = 0; i < 5000; ++i) {
    text += "中a";
    expected.insert(expected.end(), {0xD6, 0xD0, 0x61});
  }
  FakeConnection conn("GB18030");
  EXPECT_EQ(*encodeText(text, "GB18030", &conn), expected);
  EXPECT_EQ(*decodeText(expected, "GB18030", &conn), text);
}

}  // namespace
}  // namespace dm::proto
