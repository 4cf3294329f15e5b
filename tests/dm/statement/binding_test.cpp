// Argument choice, argument encoding and column decoding, with the wire
// bytes pinned.
#include <gtest/gtest.h>

#include "dm/binding.h"
#include "dm/errors/dm_error.h"
#include "dm/types/type_code.h"

namespace dm {
namespace {

namespace tc = dm::types;

// Returns the code of a DmError, or 0 for any other error.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* d = as_dm_error(e);
  return d ? d->ErrCode : 0;
}

// Builds a marker whose type the server left open: UNKNOWN with typeFlag 2, which
// ServerFixedTypeIsKept shows lets the value's own type win. An io type of 1 makes the marker
// output-only, as FewerArgumentsThanMarkersFail uses.
session::ServerParamDesc param(std::string name = "", std::int16_t io = 0) {
  session::ServerParamDesc p;
  p.colType = tc::UNKNOWN;
  p.typeFlag = 2;
  p.name = std::move(name);
  p.ioType = io;
  return p;
}

sqldb::NamedValue arg(int ordinal, std::string name, sqldb::Value v) {
  return {ordinal, std::move(name), std::move(v)};
}

// The argument names differ in case from the marker names and come in the opposite order, yet each
// lands on its marker by name.
TEST(BindArgs, ByNameIgnoringCaseThenByPosition) {
  const std::vector<session::ServerParamDesc> params = {param("OWNER"), param("NAME")};
  const std::vector<sqldb::NamedValue> swapped = {arg(1, "name", std::string("t")),
                                                  arg(2, "Owner", std::string("s"))};
  auto got = bindArgs(params, swapped);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<std::string>(*(*got)[0]), "s");
  EXPECT_EQ(std::get<std::string>(*(*got)[1]), "t");

  // One positional argument binds the one marker whatever its name.
  const std::vector<session::ServerParamDesc> one = {param("X")};
  const std::vector<sqldb::NamedValue> positional = {arg(1, "other", std::int64_t{5})};
  auto pos = bindArgs(one, positional);
  ASSERT_TRUE(pos);
  EXPECT_EQ(std::get<std::int64_t>(*(*pos)[0]), 5);
}

// Two input markers with a single argument fail with code 6054.
TEST(BindArgs, FewerArgumentsThanMarkersFail) {
  const std::vector<session::ServerParamDesc> params = {param(), param()};
  const std::vector<sqldb::NamedValue> args = {arg(1, "", std::int64_t{1})};
  auto got = bindArgs(params, args);
  ASSERT_FALSE(got);
  EXPECT_EQ(codeOf(got.error()), 6054);
  // An output-only marker needs no argument.
  const std::vector<session::ServerParamDesc> withOut = {param(), param("", 1)};
  auto out = bindArgs(withOut, args);
  ASSERT_TRUE(out);
  // No argument is bound to the output marker, so its slot holds null.
  EXPECT_EQ((*out)[1], nullptr);
}

// Writes each byte as uppercase hex, high nibble first, so the wire bytes read as one string in
// the tables.
std::string hex(std::string_view b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The expected bytes are little-endian: INT64_MIN ends in 80 and -2 starts with FE. true goes as a
// one-byte TINYINT. Text and bytes go as VARCHAR and VARBINARY with precision 8188. A null value
// sends no bytes, only the null kind.
TEST(EncodeArg, WireBytesAndDescriptors) {
  struct Case {
    const char* what;
    sqldb::Value value;
    std::int32_t type;
    std::int32_t prec;
    const char* bytes;  // hex; nullptr: null value
  };
  const Case cases[] = {
      {"int64 min", std::int64_t{INT64_MIN}, tc::BIGINT, 8, "0000000000000080"},
      {"int64 -2", std::int64_t{-2}, tc::BIGINT, 8, "FEFFFFFFFFFFFFFF"},
      {"double 1.5", 1.5, tc::DOUBLE, 0, "000000000000F83F"},
      {"true", true, tc::TINYINT, 1, "01"},
      {"empty text", std::string(), tc::VARCHAR, 8188, ""},
      {"utf-8 text", std::string("订单"), tc::VARCHAR, 8188, "E8AEA2E58D95"},
      {"bytes stay bytes", sqldb::Bytes{0x43, 0x41, 0x46, 0x45}, tc::VARBINARY, 8188, "43414645"},
      {"null", sqldb::Null{}, tc::VARCHAR, 8188, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session::BindDesc bind;
    auto v = encodeArg(c.value, param(), bind, TextCodec{});
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(bind.colType, c.type);
    EXPECT_EQ(bind.prec, c.prec);
    EXPECT_EQ(bind.ioType, 0);
    if (c.bytes == nullptr) {
      EXPECT_EQ(v->kind, session::BindValue::Kind::null);
    } else {
      EXPECT_EQ(v->kind, session::BindValue::Kind::bytes);
      EXPECT_EQ(hex(v->bytes), c.bytes);
    }
  }
}

// The same two characters encode as four GB18030 bytes when the session codec asks for it, against
// six in UTF-8.
TEST(EncodeArg, TextInTheSessionEncodingAndLengthLimits) {
  session::BindDesc bind;
  auto gb = encodeArg(std::string("订单"), param(), bind, TextCodec{"GB18030", nullptr});
  ASSERT_TRUE(gb) << gb.error().text();
  EXPECT_EQ(hex(gb->bytes), "B6A9B5A5");

  // A parameter the server fixed as a short VARCHAR grows to hold the text,
  // up to the longest an input parameter takes.
  session::ServerParamDesc fixed = param();
  // For a fixed VARCHAR of precision 100, 3000 bytes widen it to 4094 and 8188 bytes to 8188.
  // 10000 bytes exceed the input limit and fail with 6067.
  fixed.colType = tc::VARCHAR;
  fixed.prec = 100;
  fixed.typeFlag = 1;
  auto mid = encodeArg(std::string(3000, 'x'), fixed, bind, TextCodec{});
  ASSERT_TRUE(mid);
  EXPECT_EQ(bind.colType, tc::VARCHAR);
  EXPECT_EQ(bind.prec, 4094);
  auto top = encodeArg(std::string(8188, 'x'), fixed, bind, TextCodec{});
  ASSERT_TRUE(top);
  EXPECT_EQ(bind.prec, 8188);
  auto cut = encodeArg(std::string(10000, 'x'), fixed, bind, TextCodec{});
  ASSERT_FALSE(cut);
  EXPECT_EQ(codeOf(cut.error()), 6067);
  // Where the server left the type open a long text is a CLOB: streamed
  // whole after the execute request, never truncated.
  auto clob = encodeArg(std::string(10000, 'x'), param(), bind, TextCodec{});
  ASSERT_TRUE(clob) << clob.error().text();
  EXPECT_EQ(bind.colType, tc::CLOB);
  ASSERT_EQ(clob->kind, session::BindValue::Kind::stream);
  // The stream is drained chunk by chunk until it reports it is over, and all 10000 bytes must
  // arrive.
  proto::chunkQueue streamed;
  while (!clob->source->isReadOver()) ASSERT_TRUE(clob->source->read(streamed));
  EXPECT_EQ(streamed.total(), 10000u);
}

// With typeFlag 1 the server's INT stands: the text "42" is converted and sent as the four
// little-endian bytes of 42.
TEST(EncodeArg, ServerFixedTypeIsKept) {
  session::ServerParamDesc p = param();
  p.colType = tc::INT;
  p.prec = 4;
  p.typeFlag = 1;
  session::BindDesc bind;
  auto v = encodeArg(std::string("42"), p, bind, TextCodec{});
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(bind.colType, tc::INT);
  EXPECT_EQ(hex(v->bytes), "2A000000");
  // Advisory: the value's own type wins.
  p.typeFlag = 2;
  auto text = encodeArg(std::string("42"), p, bind, TextCodec{});
  ASSERT_TRUE(text);
  EXPECT_EQ(bind.colType, tc::VARCHAR);
  EXPECT_EQ(bind.prec, 8188);
  EXPECT_EQ(hex(text->bytes), "3432");
}

// Sets only the type and a name on the column, which is all decodeColumn reads here.
session::ColumnDesc col(std::int32_t type) {
  session::ColumnDesc c;
  c.colType = type;
  c.name = "C";
  return c;
}

// Integers decode as signed little-endian values widened to int64. CHAR drops trailing blanks
// while VARCHAR keeps them. A missing value decodes as Null.
TEST(DecodeColumn, ValuesByType) {
  struct Case {
    const char* what;
    std::int32_t type;
    session::Value bytes;
    sqldb::Value want;
  };
  using S = std::string;
  const Case cases[] = {
      {"null", tc::INT, std::nullopt, sqldb::Null{}},
      {"tinyint is signed", tc::TINYINT, S("\xFF", 1), std::int64_t{-1}},
      {"smallint", tc::SMALLINT, S("\x00\x80", 2), std::int64_t{-32768}},
      {"int", tc::INT, S("\xFF\xFF\xFF\x7F", 4), std::int64_t{2147483647}},
      {"bigint", tc::BIGINT, S("\x01\x00\x00\x00\x00\x00\x00\x80", 8), std::int64_t{INT64_MIN + 1}},
      {"double", tc::DOUBLE, S("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8), 1.5},
      {"char without padding", tc::CHAR, S("ab   "), S("ab")},
      {"varchar keeps blanks", tc::VARCHAR, S("ab "), S("ab ")},
      {"empty varchar", tc::VARCHAR, S(), S()},
      {"varbinary", tc::VARBINARY, S("\x43\x41", 2), sqldb::Bytes{0x43, 0x41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = decodeColumn(col(c.type), c.bytes, TextCodec{});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

// The GB18030 bytes from the encoding test decode back to the same UTF-8 text.
TEST(DecodeColumn, SessionTextBecomesUtf8AndBadInputFails) {
  auto gb = decodeColumn(col(tc::VARCHAR), std::string("\xB6\xA9\xB5\xA5"),
                         TextCodec{"GB18030", nullptr});
  ASSERT_TRUE(gb) << gb.error().text();
  EXPECT_EQ(std::get<std::string>(*gb), "订单");

  // A length the type cannot have is an error, never a read past the value.
  EXPECT_FALSE(decodeColumn(col(tc::INT), std::string("\x01\x02", 2), TextCodec{}));
  EXPECT_FALSE(decodeColumn(col(tc::BIGINT), std::string(9, '\0'), TextCodec{}));
  EXPECT_FALSE(decodeColumn(col(tc::DOUBLE), std::string(4, '\0'), TextCodec{}));
}

}  // namespace
}  // namespace dm
