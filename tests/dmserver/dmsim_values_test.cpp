// dmsim's statement text for exact values and session formats: interval
// column types, long decimal literals, ALTER SESSION settings and the bulk
// form of date-time values, checked without a wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dm/proto/frame_layout.h"
#include "dm/proto/packet_buffer.h"
#include "dm/session/exec_result.h"
#include "dm/session/sql_type.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"
#include "dmserver/bulk_datetime.h"
#include "dmserver/engine.h"
#include "dmserver/exact_values.h"
#include "dmserver/session_setting.h"
#include "dmserver/sql_text.h"

namespace dmserver {
namespace {

namespace t = dm::types;
namespace ds = dm::session;
using dm::proto::Bytes;

// RowSink that keeps the column descriptions and the text of the first row only. It gives each
// test one row of cells to compare, whatever the statement returns.
class Cells : public RowSink {
 public:
  std::vector<Column> cols;
  std::vector<std::string> first_row;
  // row reads cols.size() cells, so it depends on columns having been called first.
  void columns(const std::vector<Column>& c) override { cols = c; }
  void row(const RowReader& r) override {
    // Rows after the first return at once, so first_row never grows beyond one row.
    if (!first_row.empty()) return;
    for (std::size_t i = 0; i < cols.size(); ++i)
      first_row.emplace_back(r.text(static_cast<int>(i)));
  }
};

// Runs one statement through prepare, bind and execute. The first failing step's error is returned
// and later steps are not run on a failed statement.
SimResult<Cells> run(EngineSession& session, std::string_view sql) {
  auto stmt = session.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // Binds an empty list, because no statement passed to run has markers.
  if (auto b = (*stmt)->bind({}); !b) return std::unexpected(b.error());
  Cells c;
  auto done = (*stmt)->execute(c);
  if (!done) return std::unexpected(done.error());
  return c;
}

// rewrite_for_sqlite is given an empty second argument and returns text that is upper-cased, with
// each interval or zoned time type quoted as one column type name and its spacing normalised, as
// in "( 2 ,3 )" becoming "(2, 3)". A numeric literal is replaced by X'…' only when it has more
// significant digits than a double keeps. 1234567890123456.5 has 17 digits and
// -12345678901234567890 lies outside int64, so both are replaced. 1.5, the int64 bounds,
// 0.0000000000000000001 with its single significant digit, and the hex 0x1F are kept as written.
TEST(DmsimValues, SqlTextKeepsIntervalTypesAndLongDecimals) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"create table t (a interval year to month, b interval day(3) to second(6))",
       "CREATE TABLE T (A \"INTERVAL YEAR TO MONTH\", B \"INTERVAL DAY(3) TO SECOND(6)\")"},
      {"create table t (a INTERVAL  SECOND ( 2 ,3 ) not null, b interval month(4))",
       "CREATE TABLE T (A \"INTERVAL SECOND(2, 3)\" NOT NULL, B \"INTERVAL MONTH(4)\")"},
      {"create table t (a time(3) with time zone, b timestamp (6) with time zone, c time(3))",
       "CREATE TABLE T (A \"TIME(3) WITH TIME ZONE\", B \"TIMESTAMP(6) WITH TIME ZONE\", "
       "C TIME(3))"},
      // A literal, and a column named after the word, are left alone.
      {"select interval '1' day, interval from t", "SELECT INTERVAL '1' DAY, INTERVAL FROM T"},
      // Beyond a double's 15 digits a literal is kept as the bytes of its text.
      {"insert into t values (1234567890123456.5, -12345678901234567890, 1.5, 9223372036854775807)",
       "INSERT INTO T VALUES (X'313233343536373839303132333435362E35', "
       "X'2D3132333435363738393031323334353637383930', 1.5, 9223372036854775807)"},
      {"select a - 12345678901234567.8, 0.0000000000000000001 from t",
       "SELECT A - X'31323334353637383930313233343536372E38', 0.0000000000000000001 FROM T"},
      {"select 1.23456789012345678e-5, -9223372036854775808, 0x1F",
       "SELECT X'312E3233343536373839303132333435363738652D35', -9223372036854775808, 0x1F"},
  };
  // Only the rewritten text is compared. The input is streamed so a failure shows which case
  // broke.
  for (const Case& c : cases) EXPECT_EQ(rewrite_for_sqlite(c.in, "").text, c.out) << c.in;
}

// Checks that the engine stores interval columns and a 38-digit decimal, then reports and returns
// them without loss.
TEST(DmsimValues, StoreReadsIntervalColumnsAndExactLiterals) {
  Engine engine;
  // The schema has to exist before a session is opened on it.
  ASSERT_TRUE(engine.create_schema("SYSDBA"));
  EngineSession session(engine, "SYSDBA");
  auto made = run(session,
                  "create table T (D decimal(38,10), YM interval year(2) to month, "
                  "DS interval day(3) to second(2), S interval second(2, 3))");
  ASSERT_TRUE(made) << made.error().text;
  // Has 28 digits before the point and 10 after: 38 in all, the most decimal(38,10) allows.
  const std::string digits38 = "-1234567890123456789012345678.9012345678";
  // YM receives its value as a quoted interval literal. DS and S stay NULL, so only their column
  // descriptions are checked.
  auto put = run(session, "insert into T values (" + digits38 +
                              ", 'INTERVAL ''1-02'' YEAR(2) TO MONTH', NULL, NULL)");
  ASSERT_TRUE(put) << put.error().text;
  auto got = run(session, "select D, YM, DS, S from T");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->cols.size(), 4u);
  // Each interval column's declared precisions end up in type.scale. The three different
  // declarations give the three different expected values.
  EXPECT_EQ(got->cols[1].type.code, t::INTERVAL_YM);
  EXPECT_EQ(got->cols[1].type.scale, 0x120);
  EXPECT_EQ(got->cols[2].type.code, t::INTERVAL_DT);
  EXPECT_EQ(got->cols[2].type.scale, 0x632);
  EXPECT_EQ(got->cols[3].type.scale, 0xC23);
  // The decimal comes back as the same text, so no rounding through a double happened on the way
  // in or out.
  EXPECT_EQ(got->first_row.at(0), digits38);
  // and it travels with every digit: the exponent, 19 base-100 pairs and
  // a negative number's end mark.
  auto wire = encode_exact(got->cols[0].type, got->first_row.at(0), 0);
  ASSERT_TRUE(wire.has_value());
  EXPECT_EQ(wire->size(), 21u);
  // Decoding the wire bytes as DECIMAL gives back the original text.
  EXPECT_EQ(*decode_exact(t::DECIMAL, std::string(wire->begin(), wire->end())), digits38);
}

// A prepared INSERT describes its markers with the target columns' types only when it has one
// VALUES row made entirely of markers. The columns are taken in the order of the column list, or
// in table order when there is no list. Schema prefixes, lower-case or quoted names, named
// markers, comments and a trailing semicolon are all accepted.
TEST(DmsimValues, PlainInsertMarkersTakeTheirColumnsTypes) {
  Engine engine;
  ASSERT_TRUE(engine.create_schema("SYSDBA"));
  EngineSession session(engine, "SYSDBA");
  ASSERT_TRUE(run(session, "create table P (ID int, DT date, \"nm\" varchar(10), D decimal(8,2))"));
  struct Case {
    const char* sql;
    std::vector<std::int32_t> codes;  // empty: the markers stay undescribed
  } cases[] = {
      {"insert into P values (?, ?, ?, ?)", {t::INT, t::DATE, t::VARCHAR, t::DECIMAL}},
      {"INSERT INTO sysdba.p (\"nm\", dt) VALUES (:a, :b);", {t::VARCHAR, t::DATE}},
      {"insert /* c */ into P(D) values ( ? )", {t::DECIMAL}},
      // Anything but one marker per column of one row.
      {"insert into P (ID, DT) values (?, 5)", {}},
      {"insert into P (ID) values (?), (?)", {}},
      {"insert into P (ID) select ? from DUAL", {}},
      {"update P set DT = ? where ID = ?", {}},
  };
  for (const Case& c : cases) {
    auto stmt = session.prepare(c.sql);
    ASSERT_TRUE(stmt) << c.sql << ": " << stmt.error().text;
    std::vector<std::int32_t> codes;
    // Only the type code of each marker is compared here. Precision and scale are checked
    // separately below.
    for (const ColumnType& type : (*stmt)->param_types()) codes.push_back(type.code);
    EXPECT_EQ(codes, c.codes) << c.sql;
  }
  // The DECIMAL marker also carries the column's precision 8 and scale 2 from decimal(8,2).
  auto d = session.prepare("insert into P (D) values (?)");
  ASSERT_TRUE(d);
  ASSERT_EQ((*d)->param_types().size(), 1u);
  EXPECT_EQ((*d)->param_types()[0].prec, 8);
  EXPECT_EQ((*d)->param_types()[0].scale, 2);
}

// session_setting parses ALTER SESSION SET for five NLS format names and for the date language. A
// quoted format loses its outer quotes and turns '' into '. A language setting leaves the format
// empty and sets language: 'english' gives 1 and 'SIMPLIFIED CHINESE' gives 0.
TEST(DmsimValues, SessionSettings) {
  struct Case {
    const char* sql;
    std::int16_t type;
    const char* format;
    std::int8_t language;
  } cases[] = {
      {"ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY/MM/DD'", ds::kSqlFormatDate, "YYYY/MM/DD", 0},
      {"alter session set nls_time_format='HH24:MI'", ds::kSqlFormatTime, "HH24:MI", 0},
      {"alter session set NLS_TIMESTAMP_FORMAT = 'DD.MM.YYYY HH24:MI:SS.FF3';",
       ds::kSqlFormatTimestamp, "DD.MM.YYYY HH24:MI:SS.FF3", 0},
      {"alter session set nls_timestamp_tz_format = 'YYYY \"at\" TZH:TZM'",
       ds::kSqlFormatTimestampTZ, "YYYY \"at\" TZH:TZM", 0},
      {"alter session set nls_time_tz_format = 'HH:MI AM ''x'''", ds::kSqlFormatTimeTZ,
       "HH:MI AM 'x'", 0},
      {"alter session set nls_date_language = 'english'", ds::kSqlDateLanguage, "", 1},
      {"alter session set nls_date_language = 'SIMPLIFIED CHINESE'", ds::kSqlDateLanguage, "", 0},
  };
  for (const Case& c : cases) {
    auto s = session_setting(c.sql);
    ASSERT_TRUE(s.has_value()) << c.sql << ": " << s.error().text;
    EXPECT_EQ(s->sql_type, c.type) << c.sql;
    EXPECT_EQ(s->format, c.format) << c.sql;
    EXPECT_EQ(s->language, c.language) << c.sql;
  }
  // Rejected inputs: an unknown setting, an unquoted value, trailing text, a missing '=', an empty
  // format and an unknown language.
  for (const char* bad :
       {"alter session set nls_sort = 'BINARY'", "alter session set nls_date_format = YYYY",
        "alter session set nls_date_format = 'YYYY' x", "alter session set nls_date_format 'YYYY'",
        "alter session set nls_date_format = ''",
        "alter session set nls_date_language = 'KLINGON'"}) {
    EXPECT_FALSE(session_setting(bad).has_value()) << bad;
  }
  // A 256-character format is refused.
  EXPECT_FALSE(
      session_setting("alter session set nls_date_format = '" + std::string(256, 'Y') + "'")
          .has_value());
  // statement_kind puts the same text in the session_setting class.
  EXPECT_EQ(statement_kind("alter session set nls_date_format = 'YYYY'"),
            StatementKind::session_setting);
}

// Checks the body that write_exec_response writes for a session change. A format is written as a
// length byte followed by its text, here 0x0A = 10 followed by "YYYY/MM/DD". A language change is
// written as the single language byte.
TEST(DmsimValues, SessionChangeResponseBody) {
  struct Case {
    ds::ExecResponse resp;
    Bytes body;
  };
  ds::ExecResponse format;
  format.retSqlType = ds::kSqlFormatTimestamp;
  format.sessionText = "YYYY/MM/DD";
  ds::ExecResponse language;
  language.retSqlType = ds::kSqlDateLanguage;
  language.dateLanguage = 1;
  const Case cases[] = {
      {format, {0x0A, 'Y', 'Y', 'Y', 'Y', '/', 'M', 'M', '/', 'D', 'D'}},
      {language, {0x01}},
  };
  for (const Case& c : cases) {
    dm::proto::PacketBuffer buf;
    ds::write_exec_response(buf, 6, 1, c.resp);
    // The length check proves that nothing follows the expected body.
    ASSERT_EQ(buf.length(), dm::proto::frame::kHeaderSize + c.body.size());
    EXPECT_EQ(Bytes(buf.data() + dm::proto::frame::kHeaderSize, buf.data() + buf.length()), c.body);
    // The setting's sql type is also written into the header at offset 20.
    EXPECT_EQ(*buf.getInt16At(20), c.resp.retSqlType);
  }
}

// bulk_date_time rewrites each ordinary date-time encoding into its bulk form. The 480 it is given
// is the server zone in minutes (8 × 60, the +08:00 noted below), which is used for values that
// carry no zone of their own.
TEST(DmsimValues, BulkDateTimeForms) {
  struct Case {
    std::int32_t code;
    Bytes ordinary;
    Bytes bulk;
  } cases[] = {
      // 2024-05-06 07:08:09.123456: microseconds in bytes 7-9, the server's
      // zone (+08:00) for a value without one.
      {t::DATETIME,
       {0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03},
       {0xE8, 0x07, 0x05, 0x06, 0x07, 0x08, 0x09, 0x40, 0xE2, 0x01, 0xE0, 0x01}},
      // DATETIME2 .123456789: nanoseconds, the high byte in byte 12.
      {t::DATETIME2,
       {0xE8, 0x87, 0x32, 0x07, 0x49, 0x2A, 0x9A, 0xB7, 0x0E},
       {0xE8, 0x07, 0x05, 0x06, 0x07, 0x08, 0x09, 0x15, 0xCD, 0x5B, 0xE0, 0x01, 0x07}},
      // Year -1, and a date's own zero time.
      {t::DATE, {0xFF, 0xFF, 0x32}, {0xFF, 0xFF, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0xE0, 0x01}},
      // A zoned value keeps its zone: -12:00.
      {t::DATETIME_TZ,
       {0xE8, 0x87, 0x32, 0x07, 0x49, 0x80, 0xC4, 0x03, 0x50, 0xFD},
       {0xE8, 0x07, 0x05, 0x06, 0x07, 0x08, 0x09, 0x40, 0xE2, 0x01, 0x50, 0xFD}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bulk_date_time(c.code, dm::proto::ByteView(c.ordinary), 480), c.bulk) << c.code;
    // Decoding both forms and comparing year and nanosecond shows that the conversion kept the
    // date and the sub-second part.
    const t::DateTimeFields back = t::dmdtDecodeBdta(dm::proto::ByteView(c.bulk));
    const t::DateTimeFields sent = t::dmdtDecodeFast(dm::proto::ByteView(c.ordinary));
    EXPECT_EQ(back.year, sent.year);
    EXPECT_EQ(back.nanosecond, sent.nanosecond);
  }
}

}  // namespace
}  // namespace dmserver
