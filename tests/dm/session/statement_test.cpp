/*
 * Checks the byte layouts of statement requests and responses against frames built by hand with
 * LE. Each test either writes a message and compares the whole frame, or decodes a hand-built
 * frame and checks the fields it yields. Where a server-side writer exists, its output is compared
 * with the same frame, so the decoders and the test server agree. Response decoders work on a
 * PacketBuffer positioned after the 64-byte header. Malformed counts or lengths must fail with DM
 * code 6001 and leave the row store empty.
 */
#include <string>

#include <gtest/gtest.h>

#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_messages.h"
#include "dm/session/statement_requests.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using dm::proto::PacketBuffer;
using testing::ByteVec;
using testing::dm_code;
using testing::LE;

// Copies the written bytes so whole frames can be compared with EXPECT_EQ.
ByteVec bytes_of(const PacketBuffer& buf) {
  return ByteVec(buf.bytes().begin(), buf.bytes().end());
}
PacketBuffer buffer_of(const ByteVec& bytes) {
  PacketBuffer buf;
  buf.writeBytes(bytes);
  return buf;
}
// The body length field at offset 6 counts everything after the 64-byte header, so call this only
// once the body is complete.
void set_body_length(LE& f) { f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64)); }
// Slot `slot` of row `row` as a string (none: NULL).
std::optional<std::string> text_at(const ReceivedRows& rows, std::size_t row, std::size_t slot) {
  // A value with no content means NULL, which differs from an empty value; an empty value yields
  // an empty string.
  auto v = rows.value(row, slot);
  if (!v) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v->data()), v->size());
}

constexpr std::int32_t kVarchar = 2;

// Fills only the descriptor fields the requests write; the trailing arguments default to 0.
BindDesc bind(std::uint8_t io, std::int32_t type, std::int32_t prec = 0, std::int32_t scale = 0,
              std::int32_t mask = 0, std::int32_t object_prec = 0) {
  BindDesc d;
  d.ioType = io;
  d.colType = type;
  d.prec = prec;
  d.scale = scale;
  d.mask = mask;
  d.object_prec = object_prec;
  return d;
}

TEST(StatementRequests, AllocationAndItsResponse) {
  AllocStmtMessage alloc;
  PacketBuffer buf;
  ASSERT_TRUE(alloc.encode(buf));
  LE want(64);
  // Allocation is a header-only frame: command 3 at offset 4 and byte 20 set to 1.
  want.at16(4, 3).at8(20, 1);
  EXPECT_EQ(bytes_of(buf), want.b);

  LE resp(64);
  resp.at32(0, 42).at16(4, 3).at8(20, 1);
  buf = buffer_of(resp.b);
  // The handle is taken from offset 0 and byte 20 is decoded into readBaseColName.
  ASSERT_TRUE(alloc.decode(buf));
  EXPECT_EQ(alloc.handle, 42);
  EXPECT_TRUE(alloc.readBaseColName);

  PacketBuffer server;
  write_alloc_stmt_response(server, 42, true);
  EXPECT_EQ(bytes_of(server), resp.b);

  // Freeing sends the handle and command 4, with no body.
  FreeStmtMessage free(42);
  ASSERT_TRUE(free.encode(buf));
  LE free_want(64);
  free_want.at32(0, 42).at16(4, 4);
  EXPECT_EQ(bytes_of(buf), free_want.b);
}

TEST(StatementRequests, PrepareHeaderAndBody) {
  PrepareRequest req;
  req.stmt_handle = 5;
  req.auto_commit = true;
  req.sql = "SELECT 1";
  req.query_timeout = 0;
  PacketBuffer buf;
  write_prepare_request(buf, req);
  LE want(64);
  want.at32(0, 5).at16(4, 5).at8(20, 1).at8(23, 1).at32(27, 0xFFFFFFFF).at32(31, 0x7FFFFFFF);
  // The body is the SQL text plus a zero terminator, so its length here is 9.
  want.raw("SELECT 1").u8(0);
  set_body_length(want);
  EXPECT_EQ(bytes_of(buf), want.b);  // byte 38 is 0 (message version 8, not direct), 41 is 0

  req.exec_direct = true;
  req.is_bdta_rs = true;
  req.query_timeout = 30;
  write_prepare_request(buf, req);
  // Setting exec_direct, is_bdta_rs and a 30 s timeout changes bytes 21, 35 and 38 and the timeout
  // field at 41; read_prepare_request must read the same request back.
  EXPECT_EQ(buf.data()[21], 1);
  EXPECT_EQ(buf.data()[35], 2);
  EXPECT_EQ(buf.data()[38], 1);
  EXPECT_EQ(*buf.getInt32At(41), 30);
  auto back = read_prepare_request(buf);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sql, "SELECT 1");
  EXPECT_TRUE(back->exec_direct);
}

// The worked example: one VARCHAR parameter bound to 'x', auto-commit on.
TEST(StatementRequests, ExecuteWithOneTextParameter) {
  ExecuteRequest req;
  req.stmt_handle = 9;
  req.params = {bind(0, kVarchar, 8188, 0)};
  req.rows = {{BindValue::of("x")}};
  PacketBuffer buf;
  ASSERT_TRUE(write_execute_request(buf, req));
  LE want(64);
  // Parameter count 1 at offset 21 and row count 1 at offset 24.
  want.at32(0, 9).at16(4, 13).at8(20, 1).at16(21, 1).at8(23, 1).at32(24, 1);
  want.at32(40, 0xFFFFFFFF).at32(44, 0x7FFFFFFF).at8(48, 1).at32(52, 0xFFFFFFFF);
  // The body is the 13-byte descriptor (io byte, then type, precision and scale as u32), then the
  // value as a u16 length of 1 and the byte 'x', so the body length is 16.
  want.u8(0).u32(2).u32(8188).u32(0).raw(ByteVec{0x01, 0x00, 0x78});
  set_body_length(want);
  EXPECT_EQ(bytes_of(buf), want.b);

  auto back = read_execute_request(buf);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->rows.size(), 1u);
  EXPECT_EQ(back->rows[0][0].bytes, "x");
  EXPECT_EQ(back->query_timeout, 0);
}

// Lifted constants: descriptors after the text, then the values in the
// same order, a null as its two-byte mark.
TEST(StatementRequests, ExecuteWithLiftedConstants) {
  ExecuteOptRequest req;
  req.exec.stmt_handle = 9;
  req.sql = "select ?, ?, ?";
  const std::string text = "a string over fifteen";
  // An INT constant, given as its 4 raw bytes, with type 7.
  OptParameter& i = req.opt_params.add(std::string_view("\x05\x00\x00\x00", 4));
  i.tp = 7;
  i.prec = 4;
  req.opt_params.addNull().tp = 28;
  OptParameter& s = req.opt_params.add(text);
  s.tp = kVarchar;
  s.prec = 8188;
  PacketBuffer buf;
  ASSERT_TRUE(write_execute_opt_request(buf, req));
  LE want(64);
  want.at32(0, 9).at16(4, 91).at8(20, 1).at16(21, 3).at8(23, 1).at32(24, 1);
  want.at32(40, 0xFFFFFFFF).at32(44, 0x7FFFFFFF).at8(48, 1).at32(52, 0xFFFFFFFF);
  want.raw(ByteVec(req.sql.begin(), req.sql.end())).u8(0);
  // Each lifted constant gets a 13-byte descriptor after the text, in order; the NULL one keeps
  // its type 28 with zero precision.
  want.u8(0).u32(7).u32(4).u32(0);
  want.u8(0).u32(28).u32(0).u32(0);
  want.u8(0).u32(2).u32(8188).u32(0);
  // The values: length 4 then the integer 5, the two-byte null mark 0xFFFE, then length 21 and the
  // text.
  want.u16(4).u32(5).u16(0xFFFE).u16(21).raw(ByteVec(text.begin(), text.end()));
  set_body_length(want);
  EXPECT_EQ(bytes_of(buf), want.b);

  auto back = read_execute_opt_request(buf);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->sql, req.sql);
  ASSERT_EQ(back->opt_params.size(), 3u);
  EXPECT_EQ(back->opt_params[1].tp, 28);
  // A null decodes to an empty optional, not to an empty string.
  EXPECT_FALSE(back->opt_params.value(back->opt_params[1]));
  EXPECT_EQ(back->opt_params.value(back->opt_params[2]), text);
}

TEST(StatementRequests, ValueForms) {
  BindDesc varchar = bind(0, kVarchar, 70000);
  BindDesc blob_object = bind(0, kTypeBlob, 0, 5, 0, 77);
  BindDesc out_only = bind(1, kVarchar);
  // Skips the header and 13 bytes per descriptor to reach the values.
  auto body_of = [](const ExecuteRequest& req, PacketBuffer& buf) {
    return ByteVec(buf.bytes().begin() + 64 + 13 * static_cast<std::ptrdiff_t>(req.params.size()),
                   buf.bytes().end());
  };
  PacketBuffer buf;

  ExecuteRequest req;
  req.params = {varchar, varchar, varchar, out_only, varchar};
  BindValue locator{BindValue::Kind::lob_locator, std::string("\x01\x02", 2), 0, nullptr};
  BindValue streamed{BindValue::Kind::streamed, {}, 0, nullptr};
  req.rows = {{BindValue::null(), locator, streamed, BindValue::of("ignored"),
               BindValue::of(std::string(65280, 'a'))}};
  ASSERT_TRUE(write_execute_request(buf, req));
  ByteVec body = body_of(req, buf);
  // The NULL takes 2 bytes, the locator its 0xFFFB mark plus 2 bytes, the streamed value a zero
  // length, the output-only parameter nothing, and the last value a 2-byte length plus 65280
  // bytes.
  ASSERT_EQ(body.size(), 2u + 4u + 2u + 2u + 65280u);
  // 65280 is 0xFF00, written as 00 FF, so it still fits the two-byte length form.
  EXPECT_EQ(ByteVec(body.begin(), body.begin() + 10),
            (ByteVec{0xFE, 0xFF, 0xFB, 0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0xFF}));

  // 65281 bytes need the long form: refused for a VARCHAR parameter...
  req.params = {varchar};
  req.rows = {{BindValue::of(std::string(65281, 'b'))}};
  auto r = write_execute_request(buf, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6092);
  // ...accepted for an object-typed one on a server of message version 6 or more...
  req.params = {blob_object};
  // With the message version left at its default, the long form is written: the mark FFFF, then a
  // 32-bit length.
  ASSERT_TRUE(write_execute_request(buf, req));
  body = body_of(req, buf);
  EXPECT_EQ(ByteVec(body.begin(), body.begin() + 6),
            (ByteVec{0xFF, 0xFF, 0x01, 0xFF, 0x00, 0x00}));  // 65281 = 0xFF01
  EXPECT_EQ(*buf.getInt32At(64 + 5), 77);                    // precision of an object-typed BLOB
  // ...and refused below message version 6.
  req.msg_version = 5;
  r = write_execute_request(buf, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6092);
}

// The parameter count travels in a signed 16-bit header field: the largest
// count that fits goes out as written, one more is refused, never wrapped.
TEST(StatementRequests, ParameterCountMustFitItsHeaderField) {
  ExecuteRequest req;
  // 32767 is the largest value of int16_t.
  req.params.assign(32767, bind(0, kVarchar, 10));
  PacketBuffer buf;
  ASSERT_TRUE(write_execute_request(buf, req));
  EXPECT_EQ(*buf.getInt16At(21), 32767);

  // 32768 would wrap to a negative count in the 16-bit field, so the writer must refuse it with
  // 6056.
  req.params.push_back(bind(0, kVarchar, 10));
  auto r = write_execute_request(buf, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6056);

  ExecuteOptRequest opt;
  // 65536 lifted constants would wrap to 0 in the same field and must also be refused.
  for (int i = 0; i < 65536; ++i) opt.opt_params.addNull();
  r = write_execute_opt_request(buf, opt);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6056);
}

TEST(StatementRequests, BindDescriptorAdjustments) {
  struct Case {
    BindDesc d;
    ByteVec want;
  };
  const Case cases[] = {
      // DATETIME-like with mask 4 and scale 6: scale 0x1006.
      {bind(0, 26, 8, 6, 4), LE().u8(0).u32(26).u32(8).u32(0x1006).b},
      // mask 1 sets 0x2000.
      {bind(0, 2, 10, 0, 1), LE().u8(0).u32(2).u32(10).u32(0x2000).b},
      // DECIMAL with mask 2, precision 17: 17 x 3.32193 = 56.47 -> 56, scale 129.
      {bind(0, 9, 17, 2, 2), LE().u8(0).u32(9).u32(56).u32(129).b},
      // An output CURSOR goes with io type 2.
      {bind(1, kTypeCursor), LE().u8(2).u32(120).u32(0).u32(0).b},
  };
  for (const auto& c : cases) {
    PacketBuffer buf;
    // Each case writes a single 13-byte descriptor: the io byte, the type, and then the adjusted
    // precision and scale.
    write_bind_desc(buf, c.d);
    EXPECT_EQ(bytes_of(buf), c.want) << c.d.colType;
  }
}

TEST(StatementRequests, QueryTimeoutAndOtherHeaders) {
  PacketBuffer buf;
  ExecuteRequest req;
  req.query_timeout = 15;
  req.continue_batch_on_error = true;
  req.batch_allow_max_errors = 3;
  req.command = CMD_EXECUTE;
  ASSERT_TRUE(write_execute_request(buf, req));
  // The timeout goes at 52, the continue-on-error byte at 49 and the maximum error count at 56;
  // CMD_EXECUTE goes out as 6.
  EXPECT_EQ(*buf.getInt32At(52), 15);
  EXPECT_EQ(buf.data()[49], 1);
  EXPECT_EQ(*buf.getInt32At(56), 3);
  EXPECT_EQ(*buf.getInt16At(4), 6);
  EXPECT_EQ(buf.length(), 64u);  // no parameters: no body

  write_put_data_request(buf, 4, 2, "abc", true);
  LE put(64);
  // Put-data: handle 4, command 14 and parameter index 2 at offset 20; the body is the chunk
  // length 3, then 0xFFFFFFFF, then the bytes.
  put.at32(0, 4).at16(4, 14).at16(20, 2).u32(3).u32(0xFFFFFFFF).raw("abc");
  set_body_length(put);
  EXPECT_EQ(bytes_of(buf), put.b);

  // The more-results request is command 44, with the given value at offset 20.
  write_more_results_request(buf, 4, 1);
  EXPECT_EQ(*buf.getInt16At(4), 44);
  EXPECT_EQ(*buf.getInt16At(20), 1);

  write_fetch_request(buf, FetchRequest{4, 100, 3, fetch_bytes_hint(10, 2)});
  LE fetch(64);
  // Row count 100 goes at 20, the value 3 at 36, and the hint at 38, where fetch_bytes_hint(10, 2)
  // must give 32.
  fetch.at32(0, 4)
      .at16(4, 7)
      .at32(20, 100)
      .at32(28, 0xFFFFFFFF)
      .at32(32, 0x7FFFFFFF)
      .at16(36, 3)
      .at32(38, 32);
  EXPECT_EQ(bytes_of(buf), fetch.b);
  // The hint is capped at 65536 and zero rows give zero. 2^30 by 2^30, a product far beyond 32
  // bits, still yields the cap and not a wrapped value.
  EXPECT_EQ(fetch_bytes_hint(100, 1000), 65536);
  EXPECT_EQ(fetch_bytes_hint(0, 1000), 0);
  EXPECT_EQ(fetch_bytes_hint(1 << 30, 1 << 30), 65536);
}

// ---- execution responses ---------------------------------------------------

LE exec_header(std::int16_t sql_type, std::int16_t columns, std::int16_t rows) {
  // Execution response header: command 13, SQL type at 20, column count at 22 and row count at 35;
  // types 160 and 162 also get 0xFFFF at 44.
  LE f(64);
  f.at16(4, 13)
      .at16(20, static_cast<std::uint16_t>(sql_type))
      .at16(22, static_cast<std::uint16_t>(columns));
  f.at16(35, static_cast<std::uint16_t>(rows));
  if (sql_type == 160 || sql_type == 162) f.at16(44, 0xFFFF);
  return f;
}

LE& column(LE& f, std::int32_t type, std::string_view name) {
  // A column descriptor as the decoder reads it: type, precision 8, scale 0 and nullable 1, then
  // fixed zero fields around the name length, then the name.
  return f.u32(static_cast<std::uint32_t>(type))
      .u32(8)
      .u32(0)
      .u32(1)
      .u16(0)
      .u32(0)
      .u16(0)
      .u16(static_cast<std::uint16_t>(name.size()))
      .u16(0)
      .u16(0)
      .u16(0)
      .raw(name);
}

sqldb::Result<execRetInfo> decode_exec(const ByteVec& frame, ExecContext& ctx,
                                       SessionChanges& changes) {
  PacketBuffer buf = buffer_of(frame);
  // Decoders start after the 64-byte header, as they would once the frame reader has taken it.
  buf.setOffset(64);
  return read_exec_response(buf, ctx, changes);
}

TEST(ExecResponse, OneColumnOneRow) {
  LE f = exec_header(160, 1, 1);
  column(f, 8, "CNT");
  f.u16(0).raw("ROWID--1").u16(0);  // row prefix, row id, column prefix
  // A value of 8 bytes after its u16 length.
  f.u16(8).raw(ByteVec{5, 0, 0, 0, 0, 0, 0, 0});
  set_body_length(f);
  std::vector<ColumnDesc> columns;
  ExecContext ctx;
  ctx.columns = &columns;
  SessionChanges changes;
  auto info = decode_exec(f.b, ctx, changes);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_TRUE(info->hasResultSet);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].name, "CNT");
  ASSERT_EQ(info->rsDatas.size(), 1u);
  // Width 2: slot 0 holds the row id and slot 1 the column.
  ASSERT_EQ(info->rsDatas.width(), 2u);
  EXPECT_EQ(text_at(info->rsDatas, 0, 0), "ROWID--1");
  EXPECT_EQ(text_at(info->rsDatas, 0, 1), std::string("\x05\0\0\0\0\0\0\0", 8));
  // rsSizeof counts the row's wire bytes: 2 prefix + 8 row id + 2 column prefix + 2 length + 8
  // value = 22.
  EXPECT_EQ(info->rsSizeof, 2 + 8 + 2 + 2 + 8);

  // The server's writer produces the same frame.
  ExecResponse resp;
  resp.retSqlType = 160;
  ColumnDesc cnt;
  cnt.colType = 8;
  cnt.prec = 8;
  cnt.nullable = true;
  cnt.name = "CNT";
  resp.columns = {cnt};
  resp.rows = {{std::string("ROWID--1"), std::string("\x05\0\0\0\0\0\0\0", 8)}};
  PacketBuffer server;
  // Must give the very same bytes, so the test server's replies match what the decoder is tested
  // on.
  write_exec_response(server, 13, 0, resp);
  EXPECT_EQ(bytes_of(server), f.b);
}

TEST(ExecResponse, NullAndEmptyValuesDiffer) {
  LE f = exec_header(160, 0, 1);
  // Row prefix, row id and column prefix, then the NULL mark 0xFFFE for column 1 and a zero length
  // for column 2.
  f.u16(0).raw("RRRRRRRR").u16(0).u16(0).u16(0xFFFE).u16(0);
  set_body_length(f);
  std::vector<ColumnDesc> columns(2);
  ExecContext ctx;
  ctx.columns = &columns;  // the statement's two columns, already known
  SessionChanges changes;
  auto info = decode_exec(f.b, ctx, changes);
  ASSERT_TRUE(info) << info.error().text();
  // The header says zero columns, so the width comes from ctx.columns: the row id plus two.
  ASSERT_EQ(info->rsDatas.width(), 3u);
  EXPECT_FALSE(info->rsDatas.value(0, 1).has_value());
  ASSERT_TRUE(info->rsDatas.value(0, 2).has_value());
  EXPECT_TRUE(info->rsDatas.value(0, 2)->empty());
}

TEST(ExecResponse, UpdatesTransactionsAndEmptyResults) {
  ExecContext ctx;
  SessionChanges changes;
  // An update of one row without generated ids: lastInsertId = rowid.
  LE upd = exec_header(158, 0, 0);
  // Update count 1 at 24, row id 777 at 43 and transaction status 0x1040 at 60.
  upd.at32(24, 1).at32(43, 777).at32(60, 0x1040);
  auto info = decode_exec(upd.b, ctx, changes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->updateCount, 1);
  EXPECT_EQ(info->lastInsertId, 777);
  EXPECT_TRUE(changes.trxFinish);
  EXPECT_EQ(changes.TrxStatus, 0x1040);

  // Status 0x0010 must not mark the transaction finished; changes is reused, so the earlier true
  // must be overwritten.
  upd.at32(60, 0x0010);
  ASSERT_TRUE(decode_exec(upd.b, ctx, changes));
  EXPECT_FALSE(changes.trxFinish);

  // Generated ids and update counts follow the flags.
  LE ids = exec_header(157, 0, 0);
  // Flags 3 at 59 make the body carry update counts (2 of them: 1, 1) and generated ids (2 of
  // them: 10, 11); lastInsertId takes the last id.
  ids.at32(24, 2).at8(59, 3).u32(2).u64(1).u64(1).u32(2).u64(10).u64(11);
  info = decode_exec(ids.b, ctx, changes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->updateCounts, (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(info->lastInsertId, 11);

  // A procedure call with no columns and no rows has no result set.
  info = decode_exec(exec_header(162, 0, 0).b, ctx, changes);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->hasResultSet);
}

TEST(ExecResponse, BatchErrorsMarkTheirRows) {
  LE f = exec_header(159, 0, 0);
  f.at8(59, 1).u32(3).u64(1).u64(1).u64(1);
  // After the three counts comes an error record naming row 1, with code -2601 and message "dup";
  // the return code set below makes the decoder read it.
  f.u32(0).u32(1).u32(1).u32(static_cast<std::uint32_t>(-2601)).u16(3).raw("dup");
  ExecContext ctx;
  ctx.return_code = EC_BP_WITH_ERROR_CODE;
  SessionChanges changes;
  auto info = decode_exec(f.b, ctx, changes);
  ASSERT_TRUE(info) << info.error().text();
  // The failed row's count is replaced by -3.
  EXPECT_EQ(info->updateCounts, (std::vector<std::int64_t>{1, -3, 1}));
  ASSERT_EQ(info->batchErrors.size(), 1u);
  EXPECT_EQ(info->batchErrors[0].message, "dup");
}

TEST(ExecResponse, SessionSettingTypes) {
  ExecContext ctx;
  SessionChanges changes;
  LE iso = exec_header(166, 0, 0);
  // The isolation level as a u16, then the read-only flag byte.
  iso.u16(2).u8(1);
  ASSERT_TRUE(decode_exec(iso.b, ctx, changes));
  EXPECT_EQ(changes.IsoLevel, 2);
  EXPECT_EQ(changes.ReadOnly, true);
  LE fmt = exec_header(252, 0, 0);
  // Format text after a one-byte length.
  fmt.u8(4).raw("HH24");
  ASSERT_TRUE(decode_exec(fmt.b, ctx, changes));
  EXPECT_EQ(changes.FormatTime, "HH24");
  LE schema = exec_header(153, 0, 0);
  // Schema name after a 32-bit length.
  schema.str32("APP");
  ASSERT_TRUE(decode_exec(schema.b, ctx, changes));
  EXPECT_EQ(changes.Schema, "APP");
}

TEST(ExecResponse, OutputParametersGoToTheirPositions) {
  LE f = exec_header(157, 0, 0);
  // Output value count 2 at offset 32, then "A" and a NULL.
  f.at16(32, 2).u16(1).raw("A").u16(0xFFFE);
  ExecContext ctx;
  // Positions whose io type is not 0 take the values in order, so "A" goes to 1 and the NULL to 3;
  // input positions stay empty.
  ctx.param_io_types = {0, 1, 0, 2};
  SessionChanges changes;
  auto info = decode_exec(f.b, ctx, changes);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->outParamDatas.size(), 4u);
  EXPECT_EQ(info->outParamDatas[1], std::optional<std::string>("A"));
  EXPECT_FALSE(info->outParamDatas[3].has_value());

  ctx.param_io_types = {1};  // two values for one output parameter
  auto bad = decode_exec(f.b, ctx, changes);
  ASSERT_FALSE(bad);
  // More values than output parameters is malformed.
  EXPECT_EQ(dm_code(bad.error()), 6001);
}

TEST(BulkRows, PaddingNullFlagsAndRowIdPlacement) {
  // Two rows, block columns: CHAR (null flag 0 + flags), INT (flag 1), row id BIGINT at position 1.
  LE f;
  f.u32(2).u16(3).raw(ByteVec(9, 0)).u16(1).u16(8).u16(7).raw(ByteVec(12, 0));
  f.u32(0).u8(1).u8(0);                               // CHAR: row 2 is null
  f.u32(3).u32(2).raw(ByteVec{0x41, 0x42, 0, 0, 0});  // pad 3, length 2
  f.u32(1).u64(100).u64(200);                         // row ids, no null bytes
  f.u32(1).u32(7).u32(8);                             // INT values
  PacketBuffer buf = buffer_of(f.b);
  ReceivedRows rows;
  auto r = read_rows(buf, true, 2, 2, 1, rows);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(rows.size(), 2u);
  // The CHAR value is its 2 bytes followed by 3 pad spaces, 5 characters in all.
  EXPECT_EQ(text_at(rows, 0, 1), "AB   ");
  EXPECT_FALSE(rows.value(1, 1).has_value());
  EXPECT_EQ(text_at(rows, 0, 0), std::string("\x64\0\0\0\0\0\0\0", 8));  // block column 1 -> slot 0
  EXPECT_EQ(text_at(rows, 1, 2), std::string("\x08\0\0\0", 4));          // block column 2 -> slot 2
  // Every byte of the block is consumed.
  EXPECT_EQ(buf.remaining(), 0u);

  // A block that claims more rows than the response: malformed, nothing kept.
  PacketBuffer again = buffer_of(f.b);
  // rows still holds the two rows decoded above, so this failure must also clear them.
  auto bad = read_rows(again, true, 1, 2, 1, rows);
  ASSERT_FALSE(bad);
  EXPECT_EQ(dm_code(bad.error()), 6001);
  EXPECT_TRUE(rows.empty());
}

TEST(RowLayout, LongFormNullAndEmptyValuesOutliveTheFrame) {
  // Two rows of two columns: a short value and NULL, then the long form
  // (FFFF + i32 length) and an empty value.
  const std::string long_value(70000, 'L');
  LE f;
  f.u16(0).raw("ROWID--1").u16(0).u16(0).u16(3).raw("abc").u16(0xFFFE);
  f.u16(0).raw("ROWID--2").u16(0).u16(0).u16(0xFFFF).u32(70000).raw(long_value).u16(0);
  PacketBuffer buf = buffer_of(f.b);

  // Storage left from a wider, longer window is reused, not mixed in.
  ReceivedRows rows;
  LE wide;
  for (int r = 0; r < 3; ++r)
    wide.u16(0)
        .raw("OLDROWID")
        .u16(0)
        .u16(0)
        .u16(0)
        .u16(1)
        .raw("x")
        .u16(1)
        .raw("y")
        .u16(1)
        .raw("z");
  PacketBuffer old = buffer_of(wide.b);
  // Three rows of three columns plus the row id: width 4.
  ASSERT_TRUE(read_rows(old, false, 3, 3, -1, rows));
  ASSERT_EQ(rows.width(), 4u);

  // Reading a narrower, shorter window into the same store must drop the third row and the fourth
  // slot.
  auto r = read_rows(buf, false, 2, 2, -1, rows);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(buf.remaining(), 0u);
  // The frame buffer is reused by the next exchange; the rows keep their own bytes.
  std::fill(buf.data(), buf.data() + buf.length(), std::uint8_t{0xEE});
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows.width(), 3u);
  EXPECT_EQ(text_at(rows, 0, 0), "ROWID--1");
  EXPECT_EQ(text_at(rows, 0, 1), "abc");
  EXPECT_EQ(text_at(rows, 0, 2), std::nullopt);
  EXPECT_EQ(text_at(rows, 1, 0), "ROWID--2");
  EXPECT_EQ(text_at(rows, 1, 1), long_value);
  // Length 0 gives an empty string, not NULL.
  EXPECT_EQ(text_at(rows, 1, 2), std::string());

  // Copies are independent of the original.
  ReceivedRows copy = rows;
  rows.clear();
  EXPECT_EQ(text_at(copy, 0, 1), "abc");
}

TEST(RowLayout, CountsAndLengthsBeyondTheFrameAreMalformed) {
  const std::string rowid = "RRRRRRRR";
  struct Case {
    const char* what;
    std::int32_t rows;
    std::size_t columns;
    ByteVec body;
  };
  const Case cases[] = {
      {"more rows than the bytes can hold", 3, 1, LE().u16(0).raw(rowid).u16(0).u16(1).raw("a").b},
      {"negative row count", -1, 1, LE().u16(0).raw(rowid).u16(0).u16(1).raw("a").b},
      {"value past the end", 1, 1, LE().u16(0).raw(rowid).u16(0).u16(100).raw("abcde").b},
      {"second row header cut", 2, 1,
       LE().u16(0).raw(rowid).u16(0).u16(10).raw("0123456789").u16(0).u16(0).b},
      {"second value length cut", 1, 2, LE().u16(0).raw(rowid).u16(0).u16(0).u16(5).raw("abcde").b},
      {"long length cut", 1, 1, LE().u16(0).raw(rowid).u16(0).u16(0xFFFF).u16(1).b},
      {"negative long length", 1, 1, LE().u16(0).raw(rowid).u16(0).u16(0xFFFF).u32(0xFFFFFFFF).b},
      {"long length past the end", 1, 1,
       LE().u16(0).raw(rowid).u16(0).u16(0xFFFF).u32(0x7FFFFFFF).u16(0).b},
  };
  for (const auto& c : cases) {
    PacketBuffer buf = buffer_of(c.body);
    ReceivedRows rows;
    PacketBuffer good =
        buffer_of(LE().u16(0).raw(rowid).u16(0).u16(0).u16(1).raw("a").u16(1).raw("b").b);
    // A good read first, so a failure that kept the old rows would show.
    ASSERT_TRUE(read_rows(good, false, 1, 2, -1, rows));
    auto r = read_rows(buf, false, c.rows, c.columns, -1, rows);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(dm_code(r.error()), 6001) << c.what << ": " << r.error().text();
    EXPECT_TRUE(rows.empty()) << c.what << ": a failed read leaves no rows behind";
  }
}

TEST(FetchResponse, ReadsRowsAfterTheHeader) {
  PacketBuffer server;
  // Handle 4, the value 9 at offset 20 and row count 1 at 28, then the row in the usual layout.
  write_fetch_response(server, 4, 9, {{std::string("RRRRRRRR"), std::string("v")}});
  LE want(64);
  want.at32(0, 4).at16(4, 7).at32(20, 9).at32(28, 1);
  want.u16(0).raw("RRRRRRRR").u16(0).u16(1).raw("v");
  set_body_length(want);
  EXPECT_EQ(bytes_of(server), want.b);

  FetchMessage fetch(FetchRequest{4, 1, 0, 0}, false, 1);
  ASSERT_TRUE(fetch.decode(server));
  // The value from offset 20 comes back as the fetch result's updateCount.
  EXPECT_EQ(fetch.result.updateCount, 9);
  ASSERT_EQ(fetch.result.rsDatas.size(), 1u);
  EXPECT_EQ(text_at(fetch.result.rsDatas, 0, 1), "v");
}

TEST(PrepareResponse, DescriptorsBothWays) {
  PrepareResponse resp;
  resp.retSqlType = 160;
  resp.trxStatus = 64;
  ServerParamDesc p;
  p.colType = 2;
  p.prec = 50;
  p.nullable = true;
  p.hasDefault = true;
  p.typeFlag = 2;
  p.lob = true;
  p.lobTabId = 1000;
  p.lobColId = 3;
  p.name = "P1";
  resp.params = {p};
  ColumnDesc c;
  c.colType = 8;
  c.identity = true;
  c.name = "ID";
  c.tableName = "T";
  c.baseName = "ID";
  resp.columns = {c};
  PacketBuffer buf;
  // The last argument true makes the writer add each column's base name after it; the decoder
  // reads those only when read_base_col_name is set.
  write_prepare_response(buf, 5, resp, true);
  // Parameter: type, prec, scale, nullable, flags 0x10A, 4 skipped, io, names, lob ids.
  LE want(64);
  want.at32(0, 5).at16(4, 5).at16(20, 160).at16(22, 1).at16(24, 1).at32(34, 64);
  want.u32(2).u32(50).u32(0).u32(1).u16(0x10A).u32(0).u16(0).u16(2).u16(0).u16(0).u16(0).raw("P1");
  want.u32(1000).u16(3);
  // Column: type 8, zero precision, scale and nullable, then the 1 where identity shows; name
  // length 2 and table-name length 1 come before "ID" and "T".
  want.u32(8).u32(0).u32(0).u32(0).u16(1).u32(0).u16(0).u16(2).u16(0).u16(1).u16(0).raw("ID").raw(
      "T");
  // The base name, present because the writer was asked for it.
  want.u16(2).raw("ID");
  set_body_length(want);
  EXPECT_EQ(bytes_of(buf), want.b);

  PrepareRequest prepare_req;
  prepare_req.stmt_handle = 5;
  ExecContext prepare_ctx;
  prepare_ctx.read_base_col_name = true;
  PrepareMessage prepare(prepare_req, prepare_ctx);
  ASSERT_TRUE(prepare.decode(buf));
  ASSERT_TRUE(prepare.prepared);
  ASSERT_EQ(prepare.prepared->params.size(), 1u);
  EXPECT_TRUE(prepare.prepared->params[0].hasDefault);
  EXPECT_EQ(prepare.prepared->params[0].typeFlag, 2);
  EXPECT_EQ(prepare.prepared->params[0].lobTabId, 1000);
  EXPECT_EQ(prepare.prepared->columns[0].baseName, "ID");
  EXPECT_TRUE(prepare.prepared->columns[0].identity);
  // The transaction status from header offset 34 lands in changes.
  EXPECT_EQ(prepare.changes.TrxStatus, 64);
}

}  // namespace
}  // namespace dm::session
