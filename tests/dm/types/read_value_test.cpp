/*
 * Tests how readValue, readTextView, readColumn, ColumnReader and readOutputValue turn the bytes
 * received for a column into sqldb::Value. Tables of cases pair a Column built by testing::col
 * with wire bytes and the value expected, and run under GB18030 and UTF-8 sessions to show when
 * text is decoded and when it is taken as it is. The readColumn tests check that a destination's
 * string or timestamp is reused only when nothing else holds it, and that a failed read leaves it
 * untouched. The ColumnReader test uses readColumn as its reference in both sessions, so any
 * shortcut in the reader must give the same value or error code.
 */
#include "dm/types/read_value.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/column_reader.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"
#include "dm/types/types_testing.h"

namespace dm::types {
namespace {

using proto::Bytes;
using sqldb::Value;
using testing::bytesOf;
using testing::col;
using testing::errCode;
using testing::Session;

// One table row: what labels the failure, and wire is read as the column and compared with want.
struct ReadCase {
  const char* what;
  Column column;
  Bytes wire;
  Value want;
};

TEST(ReadValue, FixedWidthAndBinaryValues) {
  // Integers are little-endian and widened to int64, and TINYINT is signed. BIT gives a bool only
  // when the type name is boolean in any letter case, otherwise an int8. Code 4 and object codes
  // come back as the raw bytes in a string.
  const ReadCase cases[] = {
      {"BIGINT 10", col(BIGINT), {0x0A, 0, 0, 0, 0, 0, 0, 0}, Value(std::int64_t{10})},
      {"BIGINT -1", col(BIGINT), Bytes(8, 0xFF), Value(std::int64_t{-1})},
      {"BIGINT min",
       col(BIGINT),
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       Value(std::numeric_limits<std::int64_t>::min())},
      {"BIGINT max",
       col(BIGINT),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       Value(std::numeric_limits<std::int64_t>::max())},
      {"INT min", col(INT), {0, 0, 0, 0x80}, Value(std::int64_t{-2147483648LL})},
      {"INT max", col(INT), {0xFF, 0xFF, 0xFF, 0x7F}, Value(std::int64_t{2147483647})},
      {"SMALLINT min", col(SMALLINT), {0x00, 0x80}, Value(std::int64_t{-32768})},
      {"SMALLINT 300", col(SMALLINT), {0x2C, 0x01}, Value(std::int64_t{300})},
      {"TINYINT is signed", col(TINYINT), {0xFF}, Value(std::int64_t{-1})},
      {"TINYINT min", col(TINYINT), {0x80}, Value(std::int64_t{-128})},
      {"TINYINT max", col(TINYINT), {0x7F}, Value(std::int64_t{127})},
      {"BIT named BOOLEAN", col(BIT, 1, "BOOLEAN"), {0x01}, Value(true)},
      {"BIT named boolean, zero", col(BIT, 1, "Boolean"), {0x00}, Value(false)},
      {"BIT otherwise int8", col(BIT, 1, "BIT"), {0xFF}, Value(std::int64_t{-1})},
      {"BIT one", col(BIT, 1, "BIT"), {0x01}, Value(std::int64_t{1})},
      {"BOOLEAN", col(BOOLEAN), {0x02}, Value(true)},
      {"REAL 1.5", col(REAL), {0x00, 0x00, 0xC0, 0x3F}, Value(1.5)},
      {"DOUBLE 0.1", col(DOUBLE), {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, Value(0.1)},
      {"DOUBLE -inf",
       col(DOUBLE),
       {0, 0, 0, 0, 0, 0, 0xF0, 0xFF},
       Value(-std::numeric_limits<double>::infinity())},
      {"VARBINARY", col(VARBINARY), {0x0A, 0xFF}, Value(sqldb::Bytes{0x0A, 0xFF})},
      {"BINARY empty", col(BINARY), {}, Value(sqldb::Bytes{})},
      {"unrecognised code 4 as raw text", col(4), {0x61, 0xFF}, Value(std::string("a\xFF"))},
      {"object code as raw text", col(RECORD), {0x01, 0x02}, Value(std::string("\x01\x02"))},
  };
  // A GB18030 session, so the raw-text cases show that those codes bypass decoding.
  Session gb("GB18030");
  for (const auto& c : cases) {
    auto got = readValue(c.column, proto::ByteView(c.wire), gb.settings);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(ReadValue, TextIsDecodedFromTheSessionEncodingUnpadded) {
  Session gb("GB18030");
  Session utf("UTF-8");
  // Here readValue keeps CHAR's trailing blank, whereas readColumn strips it below.
  const ReadCase gbCases[] = {
      {"VARCHAR 订单", col(VARCHAR, 20), {0xB6, 0xA9, 0xB5, 0xA5}, Value(std::string("订单"))},
      {"VARCHAR2 not padded", col(VARCHAR2, 10), bytesOf("ab"), Value(std::string("ab"))},
      {"CHAR keeps the server's blanks",
       col(CHAR, 4),
       {0x61, 0xD6, 0xD0, 0x20},
       Value(std::string("a中 "))},
      {"four-byte GB18030",
       col(VARCHAR, 10),
       {0xA2, 0xE3, 0x94, 0x32, 0xBE, 0x34},
       Value(std::string("€𝄞"))},
      {"empty but present", col(VARCHAR, 10), {}, Value(std::string())},
  };
  for (const auto& c : gbCases) {
    auto got = readValue(c.column, proto::ByteView(c.wire), gb.settings);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.what;
  }
  // A UTF-8 session takes the bytes as they are.
  const std::string word = "订单";
  // In a UTF-8 session the bytes are already the result, so the word comes back unchanged.
  auto same = readValue(col(VARCHAR2, 30), proto::ByteView(bytesOf(word)), utf.settings);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, Value(word));

  // Long text: every byte comes through.
  std::string long_text(100000, 'x');
  // A different last character makes a truncated or shifted copy fail the comparison.
  long_text[99999] = 'y';
  auto longGot = readValue(col(VARCHAR, 100000), proto::ByteView(bytesOf(long_text)), gb.settings);
  ASSERT_TRUE(longGot.has_value());
  EXPECT_EQ(*longGot, Value(long_text));

  // Bytes that are not GB18030 fail the read.
  EXPECT_FALSE(readValue(col(VARCHAR, 4), proto::ByteView(Bytes{0x81}), gb.settings).has_value());
}

TEST(ReadTextView, DecodesWithoutACopyOfItsOwn) {
  Session gb("GB18030");
  Session utf("UTF-8");
  const Bytes gbWire{0xB6, 0xA9, 0xB5, 0xA5};
  auto gbText = readTextView(col(VARCHAR), proto::ByteView(gbWire), gb.settings);
  ASSERT_TRUE(gbText.has_value());
  EXPECT_EQ(*gbText, "订单");

  const Bytes utfWire = bytesOf("订单");
  auto utfText = readTextView(col(CHAR), proto::ByteView(utfWire), utf.settings);
  ASSERT_TRUE(utfText.has_value());
  EXPECT_EQ(*utfText, "订单");
  // A UTF-8 session reads straight from the received bytes.
  EXPECT_EQ(static_cast<const void*>(utfText->data()), static_cast<const void*>(utfWire.data()));

  // A non-text code is refused with a conversion error and is not read as text.
  EXPECT_EQ(errCode(readTextView(col(INT), proto::ByteView(gbWire), gb.settings)),
            ECGO_DATA_CONVERTION_ERROR.code);
}

TEST(ReadValue, NullWhateverTheCode) {
  Session gb("GB18030");
  // std::nullopt stands for SQL NULL, and every code gives Null, including code 4 and ARRAY, so
  // the check comes before any dispatch on the code.
  for (std::int32_t code : {CHAR,         VARCHAR2, VARCHAR, BIT,         TINYINT, SMALLINT, INT,
                            BIGINT,       DECIMAL,  REAL,    DOUBLE,      BLOB,    BOOLEAN,  DATE,
                            DATETIME2_TZ, BINARY,   CLOB,    INTERVAL_DT, 4,       ARRAY}) {
    auto got = readValue(col(code), std::nullopt, gb.settings);
    ASSERT_TRUE(got.has_value()) << code;
    EXPECT_TRUE(sqldb::is_null(*got)) << code;
  }
}

TEST(ReadValue, ShortFixedValuesAreMalformed) {
  Session gb("GB18030");
  // Each value is shorter than its type's fixed width, and TINYINT and BOOLEAN are empty, so each
  // must give the message-check error.
  const std::pair<std::int32_t, Bytes> cases[] = {
      {BIGINT, Bytes(7, 0)}, {INT, Bytes(3, 0)},  {SMALLINT, Bytes(1, 0)}, {TINYINT, {}},
      {BOOLEAN, {}},         {REAL, Bytes(3, 0)}, {DOUBLE, Bytes(4, 0)},
  };
  for (const auto& [code, wire] : cases) {
    EXPECT_EQ(errCode(readValue(col(code), proto::ByteView(wire), gb.settings)),
              ECGO_MSG_CHECK_ERROR.code)
        << code;
  }
}

TEST(ReadColumn, RowValuesIntoReusedDestinations) {
  Session gb("GB18030");
  Session utf("UTF-8");
  struct Case {
    const char* what;
    Column column;
    std::optional<Bytes> wire;
    Value want;
    const ValueSettings* settings;
  };
  // readColumn strips trailing blanks from CHAR only, after decoding, so a GB18030 CHAR of two
  // blanks around one character comes back as that character alone. VARCHAR keeps its blanks.
  const Case cases[] = {
      {"CHAR loses its blank padding", col(CHAR, 8), bytesOf("c12     "), Value(std::string("c12")),
       &utf.settings},
      {"CHAR of blanks is empty", col(CHAR, 2), bytesOf("  "), Value(std::string()), &utf.settings},
      {"CHAR decoded, then unpadded", col(CHAR, 4), Bytes{0xD6, 0xD0, 0x20, 0x20},
       Value(std::string("中")), &gb.settings},
      {"VARCHAR keeps trailing blanks", col(VARCHAR, 8), bytesOf("ab  "),
       Value(std::string("ab  ")), &utf.settings},
      {"INT", col(INT), Bytes{0xFE, 0xFF, 0xFF, 0xFF}, Value(std::int64_t{-2}), &utf.settings},
      {"BIGINT", col(BIGINT), Bytes{1, 0, 0, 0, 0, 0, 0, 1},
       Value(std::int64_t{0x0100000000000001}), &utf.settings},
      {"DOUBLE", col(DOUBLE), Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, Value(1.5), &utf.settings},
      {"BIT named boolean via readValue", col(BIT, 1, "boolean"), Bytes{1}, Value(true),
       &utf.settings},
      {"VARBINARY via readValue", col(VARBINARY), Bytes{0x0A}, Value(sqldb::Bytes{0x0A}),
       &utf.settings},
      {"NULL", col(VARCHAR), std::nullopt, Value(sqldb::Null{}), &utf.settings},
  };
  // Each destination starts out holding text, as after an earlier row.
  for (const auto& c : cases) {
    // Every destination starts as text, so each case also checks that a value of another kind
    // replaces it.
    Value dest = std::string("earlier row's text");
    std::optional<proto::ByteView> view;
    if (c.wire) view = proto::ByteView(*c.wire);
    auto r = readColumn(c.column, view, *c.settings, dest);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().text();
    EXPECT_EQ(dest, c.want) << c.what;
  }

  // Text fitting what the destination held goes into the same storage.
  Value dest = std::string(40, 'x');
  const char* storage = std::get<std::string>(dest).data();
  const Bytes name = bytesOf("name-12345");
  ASSERT_TRUE(readColumn(col(VARCHAR, 32), proto::ByteView(name), utf.settings, dest));
  EXPECT_EQ(dest, Value(std::string("name-12345")));
  EXPECT_EQ(std::get<std::string>(dest).data(), storage);
}

TEST(ReadColumn, DateTimeRewrittenInPlaceOnlyWhenNotShared) {
  Session utf("UTF-8");
  const Bytes first{0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03};  // 2024-05-06 07:08:09.123456
  const Bytes second{0xE8, 0x87, 0x3A, 0, 0, 0, 0, 0};                 // 2024-05-07 00:00:00
  auto held = [](const Value& v) {
    return std::dynamic_pointer_cast<const DmTimestamp>(
        std::get<std::shared_ptr<const sqldb::CustomValue>>(v));
  };
  Column column = col(DATETIME, 8);
  // A scale of 6 gives six fraction digits in to_string.
  column.scale = 6;
  Value dest;
  ASSERT_TRUE(readColumn(column, proto::ByteView(first), utf.settings, dest));
  const DmTimestamp* object = held(dest).get();
  ASSERT_NE(object, nullptr);
  // Nobody else holds the value: the next row goes into the same object.
  ASSERT_TRUE(readColumn(column, proto::ByteView(second), utf.settings, dest));
  // With dest the only owner, readColumn overwrites the held DmTimestamp in place, and the pointer
  // is unchanged.
  EXPECT_EQ(held(dest).get(), object);
  EXPECT_EQ(held(dest)->dt.day, 7);
  EXPECT_EQ(held(dest)->to_string(), "2024-05-07 00:00:00.000000");
  // A copy kept by the caller keeps its value; the row gets a new object.
  const Value kept = dest;
  ASSERT_TRUE(readColumn(column, proto::ByteView(first), utf.settings, dest));
  EXPECT_NE(held(dest).get(), object);
  EXPECT_EQ(held(kept)->to_string(), "2024-05-07 00:00:00.000000");
  EXPECT_EQ(held(dest)->to_string(), "2024-05-06 07:08:09.123456");
}

TEST(ReadColumn, AFixedSizeValueOfAnotherWidthFailsAndLeavesTheDestination) {
  Session utf("UTF-8");
  const std::pair<std::int32_t, Bytes> cases[] = {
      {INT, Bytes(3, 0)},      {INT, Bytes(5, 0)},     {BIGINT, Bytes(9, 0)}, {DOUBLE, Bytes(4, 0)},
      {SMALLINT, Bytes(4, 0)}, {TINYINT, Bytes(2, 0)}, {DATE, Bytes(4, 0)},
  };
  // Both too short and too long fail, since each case's width must match exactly. The
  // destination's 7 shows that nothing was written before the check.
  for (const auto& [code, wire] : cases) {
    Value dest = std::int64_t{7};
    auto r = readColumn(col(code), proto::ByteView(wire), utf.settings, dest);
    EXPECT_EQ(errCode(r), ECGO_MSG_CHECK_ERROR.code) << code << " of " << wire.size() << " bytes";
    EXPECT_EQ(dest, Value(std::int64_t{7})) << code;
  }
}

TEST(ColumnReader, GivesWhatReadColumnGivesInEverySession) {
  // The reader's shortcuts must not change a value or an error.
  struct Case {
    Column column;
    std::optional<Bytes> wire;
  };
  // Cases include malformed widths, a lone GB18030 byte, decimals of several lengths, empty and
  // oversized inputs, and NULLs, so error paths are compared too.
  const Case cases[] = {
      {col(SMALLINT), Bytes{0x2C, 0x01}},
      {col(SMALLINT), Bytes{0x2C}},
      {col(INT), Bytes{0xFE, 0xFF, 0xFF, 0xFF}},
      {col(INT), Bytes(8, 1)},
      {col(BIGINT), Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}},
      {col(BIGINT), Bytes(4, 1)},
      {col(REAL), Bytes{0x00, 0x00, 0xC0, 0x3F}},
      {col(DOUBLE), Bytes{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
      {col(DOUBLE), Bytes(7, 0)},
      {col(CHAR, 8), bytesOf("c12     ")},
      {col(CHAR, 4), bytesOf("    ")},
      {col(CHAR, 4), Bytes{0x61, 0xD6, 0xD0, 0x20}},
      {col(VARCHAR, 8), bytesOf("ab  ")},
      {col(VARCHAR2, 8), bytesOf("")},
      {col(VARCHAR, 40), bytesOf("-- longer than a string holds inline")},
      {col(VARCHAR, 8), Bytes{0xB6, 0xA9, 0xB5, 0xA5}},
      {col(VARCHAR, 8), Bytes{0x81}},
      {col(TINYINT), Bytes{0xFF}},
      {col(BIT, 1, "boolean"), Bytes{1}},
      {col(VARBINARY), Bytes{0x0A, 0xFF}},
      {col(INT), std::nullopt},
      {col(CHAR), std::nullopt},
      {col(DECIMAL, 20), Bytes{0xC5, 0x03, 0x01, 0x3D, 0x01, 0x01, 0x0D, 0x23}},
      {col(DECIMAL, 10), Bytes{0x3E, 0x64, 0x33, 0x66}},
      {col(DECIMAL), Bytes{0x80}},
      {col(DECIMAL), Bytes{}},
      {col(DECIMAL), Bytes(22, 0xC1)},
      {col(DECIMAL), Bytes(21, 0xFF)},
      {col(DECIMAL), std::nullopt},
  };
  for (const char* charset : {"UTF-8", "GB18030"}) {
    Session session(charset);
    for (const auto& c : cases) {
      std::optional<proto::ByteView> view;
      if (c.wire) view = proto::ByteView(*c.wire);
      // Both destinations start with the same text, so the reuse paths are compared as well as the
      // results.
      Value want = std::string("earlier");
      Value got = std::string("earlier");
      auto expected = readColumn(c.column, view, session.settings, want);
      // A new reader is built for each case, from the same column and settings that readColumn
      // receives.
      ColumnReader reader(c.column, session.settings);
      auto r = reader.read(view, session.settings, got);
      const std::string what = std::string(charset) + " code " + std::to_string(c.column.colType) +
                               " of " + std::to_string(c.wire ? c.wire->size() : 0) + " bytes";
      ASSERT_EQ(r.has_value(), expected.has_value()) << what;
      if (!r) {
        // Errors are compared by code only, and got must still equal want after a failure.
        EXPECT_EQ(errCode(r), errCode(expected)) << what;
      }
      EXPECT_EQ(got, want) << what;
    }
  }
  // The shortcuts themselves, pinned.
  Session utf("UTF-8");
  Value dest;
  ASSERT_TRUE(ColumnReader(col(CHAR, 8), utf.settings)
                  .read(proto::ByteView(bytesOf("c12     ")), utf.settings, dest));
  EXPECT_EQ(dest, Value(std::string("c12")));
  // Text reuses the destination's string, growing it past what it held.
  for (const char* text : {"-- not a comment", "dq;", "a value of thirty-four characters!", ""}) {
    ASSERT_TRUE(ColumnReader(col(VARCHAR, 40), utf.settings)
                    .read(proto::ByteView(bytesOf(text)), utf.settings, dest));
    EXPECT_EQ(dest, Value(std::string(text)));
  }
  ASSERT_TRUE(ColumnReader(col(INT), utf.settings)
                  .read(proto::ByteView(Bytes{0xFE, 0xFF, 0xFF, 0xFF}), utf.settings, dest));
  EXPECT_EQ(dest, Value(std::int64_t{-2}));
  // Decimals as exact text, into the string the destination holds (the
  // 38 digits grow it).
  const std::pair<Bytes, const char*> decimals[] = {
      {{0xC5, 0x03, 0x01, 0x3D, 0x01, 0x01, 0x0D, 0x23}, "200600000.1234"},
      {{0x3E, 0x64, 0x33, 0x66}, "-1.5"},
      {{0xC0, 0x06}, "0.05"},
      {{0xC2, 0x02}, "100"},
      {{0x80}, "0"},
      {{0xD3, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F,
        0x5B, 0x0D, 0x23, 0x39, 0x4F, 0x5B, 0x0D, 0x23, 0x39, 0x4F},
       "12345678901234567890123456789012345678"},
  };
  // One decimal reader is reused for all six values, and each result replaces the text held before
  // it.
  ColumnReader decimal(col(DECIMAL, 38), utf.settings);
  for (const auto& [wire, text] : decimals) {
    ASSERT_TRUE(decimal.read(proto::ByteView(wire), utf.settings, dest)) << text;
    EXPECT_EQ(dest, Value(std::string(text)));
  }
}

TEST(ColumnReader, DateTimeIntoTheTimestampTheDestinationHolds) {
  Session utf("UTF-8");
  Column c = col(DATETIME);
  c.scale = 6;
  ColumnReader reader(c, utf.settings);
  // 2024-02-29 23:59:58.123456, then 0001-01-01 00:00:00.
  const Bytes leapDay{0xE8, 0x07, 0xE9, 0x77, 0xD7, 0x81, 0xC4, 0x03};
  const Bytes yearOne{0x01, 0x80, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
  Value dest = std::string("earlier");
  ASSERT_TRUE(reader.read(proto::ByteView(leapDay), utf.settings, dest));
  // The destination held a string, so the first read replaces it with a shared CustomValue.
  const auto* held = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&dest);
  ASSERT_NE(held, nullptr);
  const sqldb::CustomValue* first = held->get();
  const auto* ts = dynamic_cast<const DmTimestamp*>(first);
  ASSERT_NE(ts, nullptr);
  // Microseconds are stored as nanoseconds, 123456 becoming 123456000, and the value carries no
  // zone.
  EXPECT_EQ(ts->dt, (DateTimeFields{2024, 2, 29, 23, 59, 58, 123456000, kNoZone}));
  EXPECT_EQ(ts->to_string(), "2024-02-29 23:59:58.123456");
  ASSERT_TRUE(reader.read(proto::ByteView(yearOne), utf.settings, dest));
  // The second read reuses the same object, so ts, taken earlier, now shows year one.
  EXPECT_EQ(std::get<std::shared_ptr<const sqldb::CustomValue>>(dest).get(), first);
  EXPECT_EQ(ts->dt, (DateTimeFields{1, 1, 1, 0, 0, 0, 0, kNoZone}));
  // A value someone else still holds is not overwritten.
  const Value kept = dest;
  ASSERT_TRUE(reader.read(proto::ByteView(leapDay), utf.settings, dest));
  // Because kept shares the object, the read makes a new one, and ts still shows year 1.
  EXPECT_NE(std::get<std::shared_ptr<const sqldb::CustomValue>>(dest).get(), first);
  EXPECT_EQ(ts->dt.year, 1);
  // A value of another width is readColumn's error, and dest stays.
  Value before = dest;
  // A 9-byte value has the wrong width and gives readColumn's message-check error. before proves
  // that dest is unchanged.
  auto wrong = reader.read(proto::ByteView(Bytes(9, 0)), utf.settings, dest);
  EXPECT_EQ(errCode(wrong), ECGO_MSG_CHECK_ERROR.code);
  EXPECT_EQ(dest, before);
}

TEST(ReadOutputValue, KindsByCode) {
  Session gb("GB18030");
  // An output VARCHAR2 is padded with blanks up to its precision of 5.
  auto padded =
      readOutputValue(col(VARCHAR2, 5), proto::ByteView(bytesOf("ab")), gb.settings, false);
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(*padded, Value(std::string("ab   ")));

  auto hex =
      readOutputValue(col(VARBINARY), proto::ByteView(Bytes{0x0A, 0xFF}), gb.settings, false);
  // VARBINARY output comes back as uppercase hex text, not as bytes.
  ASSERT_TRUE(hex.has_value());
  EXPECT_EQ(*hex, Value(std::string("0AFF")));

  auto tiny = readOutputValue(col(TINYINT), proto::ByteView(Bytes{0xFE}), gb.settings, false);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, Value(std::int64_t{-2}));

  auto null = readOutputValue(col(INT), std::nullopt, gb.settings, false);
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(sqldb::is_null(*null));

  const Bytes some{1, 2};
  // With the last argument false, ARRAY, CLASS, CURSOR and code 4 are refused as output types.
  for (std::int32_t code : {ARRAY, CLASS, CURSOR, 4}) {
    EXPECT_EQ(errCode(readOutputValue(col(code), proto::ByteView(some), gb.settings, false)),
              ECGO_UNSUPPORTED_OUTPARAM_TYPE.code)
        << code;
  }
  // With it true, CURSOR, RECORD and SARRAY are still refused.
  for (std::int32_t code : {CURSOR, RECORD, SARRAY}) {
    EXPECT_EQ(errCode(readOutputValue(col(code), proto::ByteView(some), gb.settings, true)),
              ECGO_UNSUPPORTED_OUTPARAM_TYPE.code)
        << code;
  }
}

}  // namespace
}  // namespace dm::types
