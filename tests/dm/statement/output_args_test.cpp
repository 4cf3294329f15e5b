// Output arguments: what the driver sends for an output parameter, pinned in
// the bytes it writes to a real dmsim, and how a response carrying output
// values (hand-built) reaches the arguments.
#include <gtest/gtest.h>

#include "dm/binding.h"
#include "dm/dm_connection.h"
#include "dm/dm_out.h"
#include "dm/errors/dm_error.h"
#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "dm/type_describe.h"
#include "dm/types/type_code.h"
#include "dmserver/user_types.h"
#include "recording_sim.h"

namespace dm {
namespace {

using testing::fieldAt;
using testing::FrameLog;
using testing::InProcessSim;
using testing::simConnector;
using Frame = std::vector<std::uint8_t>;
namespace t = types;

const auto bg = sqldb::Context::background();

TEST(OutputArguments, DescribeCallSendsTheOutputParameterWithoutAValue) {
  dmserver::ServerConfig cfg;
  InProcessSim sim(cfg, "");
  // The server is in this process: its types are declared straight away.
  auto declared = dmserver::declare_user_type("CREATE TYPE DUO AS ARRAY INT[2]");
  ASSERT_TRUE(declared && *declared);
  auto log = std::make_shared<FrameLog>();
  auto connector = simConnector(sim, ConnectSettings{}, log);  // outlives the connection
  auto conn = connector->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto desc = newArrayDescriptor("DUO", **conn);
  ASSERT_TRUE(desc) << desc.error().text();
  EXPECT_EQ(desc->m_typeDesc->code(), t::SARRAY);
  EXPECT_EQ(desc->m_typeDesc->m_length, 2);

  auto prepares = log->of(session::CMD_PREPARE);
  ASSERT_EQ(prepares.size(), 1u);
  const std::string text(prepares[0].begin() + 64, prepares[0].end() - 1);
  EXPECT_EQ(text, "BEGIN ? = SF_DESCRIBE_TYPE(?); END;");
  auto execs = log->of(session::CMD_EXECUTE2);
  if (execs.empty()) execs = log->of(session::CMD_EXECUTE);
  ASSERT_EQ(execs.size(), 1u);
  const Frame& f = execs[0];
  EXPECT_EQ(fieldAt<std::int16_t>(f, 21), 2);  // parameters
  EXPECT_EQ(fieldAt<std::int64_t>(f, 24), 1);  // rows
  const auto body = fieldAt<std::uint32_t>(f, 6);
  ASSERT_EQ(f.size(), 64u + body);
  // io type 1 (out), BLOB, its precision and scale; io type 0 (in), VARCHAR
  // 8188; the row: nothing for the output, the name as u16 length and bytes.
  const Frame want = {0x01, 0x0C, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 'D',  'U',  'O'};
  EXPECT_EQ(Frame(f.begin() + 64, f.end()), want);
}

// An execution response of a call (162) with two output values, as the
// server writes it: header 32 = 2, then u16 4 and an INT 42, then FE FF (a
// NULL).
sqldb::Result<session::execRetInfo> callResponse(std::vector<std::int16_t> ioTypes) {
  Frame f(64, 0);
  f[4] = 13;
  f[20] = 162;
  f[32] = 2;
  const Frame body = {0x04, 0x00, 0x2A, 0x00, 0x00, 0x00, 0xFE, 0xFF};
  f.insert(f.end(), body.begin(), body.end());
  f[6] = static_cast<std::uint8_t>(body.size());
  proto::PacketBuffer buf;
  buf.writeBytes(f);
  buf.setOffset(64);
  session::ExecContext ctx;
  ctx.param_io_types = std::move(ioTypes);
  session::SessionChanges changes;
  return session::read_exec_response(buf, ctx, changes);
}

t::Parameter param(std::int32_t code, std::int8_t io) {
  t::Parameter p;
  t::InitParameter(p);
  t::resetType(p, code);
  p.ioType = io;
  return p;
}

TEST(OutputArguments, ResponseValuesReachTheirArguments) {
  auto info = callResponse({t::IO_OUT, t::IO_IN, t::IO_INOUT});
  ASSERT_TRUE(info) << info.error().text();
  const std::vector<t::Parameter> binds = {param(t::INT, t::IO_OUT), param(t::VARCHAR, t::IO_IN),
                                           param(t::VARCHAR, t::IO_INOUT)};
  auto first = std::make_shared<sqldb::Value>();
  auto third = std::make_shared<sqldb::Value>(std::string("stale"));
  const sqldb::Value args[] = {DmOut::value(first), sqldb::Value(std::string("in")),
                               DmOut::inOut(third, std::string("sent"))};
  const sqldb::Value* targets[] = {&args[0], &args[1], &args[2]};

  // What is sent: the wrapper's own value, a plain argument as it is.
  auto sent = sentValues(targets);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(*sent[0], sqldb::Value(sqldb::Null{}));
  EXPECT_EQ(sent[1], &args[1]);
  EXPECT_EQ(*sent[2], sqldb::Value(std::string("sent")));

  ASSERT_TRUE(handOutputs(info->outParamDatas, binds, targets, t::ValueSettings{}));
  EXPECT_EQ(*first, sqldb::Value(std::int64_t{42}));
  EXPECT_EQ(*third, sqldb::Value(sqldb::Null{}));  // the server returned NULL

  // A response without output values leaves the destinations alone.
  *first = std::string("kept");
  ASSERT_TRUE(handOutputs({}, binds, targets, t::ValueSettings{}));
  EXPECT_EQ(*first, sqldb::Value(std::string("kept")));
}

TEST(OutputArguments, UnsupportedOutputTypeFails) {
  auto info = callResponse({t::IO_OUT, t::IO_OUT});
  ASSERT_TRUE(info) << info.error().text();
  // The first value arrives, the second is of a type no output reads.
  const std::vector<t::Parameter> binds = {param(t::INT, t::IO_OUT), param(t::RECORD, t::IO_OUT)};
  auto first = std::make_shared<sqldb::Value>();
  auto second = std::make_shared<sqldb::Value>();
  const sqldb::Value args[] = {DmOut::value(first), DmOut::value(second)};
  const sqldb::Value* targets[] = {&args[0], &args[1]};
  auto r = handOutputs(info->outParamDatas, binds, targets, t::ValueSettings{});
  ASSERT_FALSE(r);
  const DmError* e = as_dm_error(r.error());
  ASSERT_TRUE(e) << r.error().text();
  EXPECT_EQ(e->ErrCode, ECGO_UNSUPPORTED_OUTPARAM_TYPE.code);
  EXPECT_EQ(*first, sqldb::Value(std::int64_t{42}));
}

}  // namespace
}  // namespace dm
