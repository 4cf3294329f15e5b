// User-defined types through the driver and a real dmsim: types declared by
// statement, values bound as DmStruct and DmArray, read back with the type
// descriptions the server attaches to its column descriptors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dm/dm_driver.h"
#include "dm/dm_statement.h"
#include "dm/dm_connection.h"
#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/types/object_value.h"
#include "dm/types/type_code.h"
#include "dm/types/type_descriptor.h"
#include "dmsim_db_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"
#include "support/le_bytes.h"

namespace dm {
namespace {

using proto::Bytes;
namespace t = types;

using B = testsupport::LeBytes;

// A type name as received descriptions carry it: i16 length, the bytes.
B named(std::int32_t code, std::string_view name) {
  // The type code goes first as an i32, then the name; the length counts bytes, not characters.
  B b;
  b.i32(code).put<std::int16_t>(static_cast<std::int16_t>(name.size())).str(name);
  return b;
}

// A scalar member description is three i32s: type code, precision (4 for INT, 10 for VARCHAR(10))
// and a zero.
Bytes scalar(std::int32_t code, std::int32_t prec) { return B().i32(code).i32(prec).i32(0).b; }

// Unpacks as UTF-8 whatever the session charset; a failure is a non-fatal expectation and yields
// nullptr, so callers must check the pointer.
std::shared_ptr<const t::TypeDescriptor> described(const Bytes& b) {
  auto d = t::unpackTypeDescriptor(b, "UTF-8");
  EXPECT_TRUE(d) << d.error().text();
  return d ? *d : nullptr;
}

// Each test gets a fresh dmsim session through the parameterized DmsimDb fixture, once per
// charset.
class DmsimObject : public testing::DmsimDb {
 protected:
  // The ASSERT inside this helper only leaves run(); the calling test keeps going after a failed
  // statement.
  void run(const std::string& sql) {
    auto r = db_->exec(ctx_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }
};

// Declares one object type and three collection kinds (unbounded array, static array of 5, VARRAY
// of 3), binds one value of each, then checks both the raw bytes and the decoded text.
TEST_P(DmsimObject, EveryKindBoundAndReadBack) {
  run("CREATE TYPE PT AS OBJECT (X INT, LABEL VARCHAR(10))");
  run("CREATE TYPE NUMS AS ARRAY INT[]");
  run("CREATE TYPE FIVE AS ARRAY INT[5]");
  run("CREATE TYPE TRIO AS VARRAY(3) OF INT");
  run("CREATE TABLE shapes (id INT, p PT, a NUMS, f FIVE, c TRIO)");

  // The descriptions a client builds from what it knows of each type; the
  // server's own object ids do not take part in the check descriptors.
  auto pt = described(named(t::CLASS, "PT")
                          .i32(0)
                          .i32(-1)
                          .i32(7)
                          .i32(1)
                          .u16(2)
                          .bytes(scalar(t::INT, 4))
                          .bytes(scalar(t::VARCHAR, 10))
                          .b);
  auto nums = described(
      named(t::ARRAY, "NUMS").i32(0).i32(-1).i32(8).i32(1).i32(0).bytes(scalar(t::INT, 4)).b);
  // FIVE differs from NUMS in its type code and in carrying 5 where NUMS carries 0.
  auto five = described(
      named(t::SARRAY, "FIVE").i32(0).i32(-1).i32(9).i32(1).i32(5).bytes(scalar(t::INT, 4)).b);
  // The VARRAY is described as a CLASS with t::kCollectionObjId, carrying the 3 of VARRAY(3)
  // before its INT member.
  auto trio = described(named(t::CLASS, "TRIO")
                            .i32(0)
                            .i32(-1)
                            .i32(t::kCollectionObjId)
                            .i32(1)
                            .i32(10)
                            .i32(1)
                            .u16(0)
                            .u16(1)
                            .i32(3)
                            .bytes(scalar(t::INT, 4))
                            .b);
  // Any of the four may be nullptr if described() failed.
  ASSERT_TRUE(pt && nums && five && trio);

  // Wrapping the struct as a CustomValue is what lets the generic exec() bind it.
  auto object = [](std::shared_ptr<const t::TypeDescriptor> d, std::vector<sqldb::Value> v) {
    auto s = std::make_shared<t::DmStruct>();
    s->m_strctDesc = std::move(d);
    s->elements = std::move(v);
    return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(s));
  };
  auto array = [](std::shared_ptr<const t::TypeDescriptor> d, std::vector<sqldb::Value> v) {
    auto a = std::make_shared<t::DmArray>();
    a->m_arrDesc = std::move(d);
    a->elements = std::move(v);
    return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(a));
  };
  using I = std::int64_t;
  // NUMS gets a null middle member; FIVE and TRIO get fewer members than their capacity.
  auto ins =
      db_->exec(ctx_, "insert into shapes values (?, ?, ?, ?, ?)", I{1},
                object(pt, {I{7}, std::string("seven")}), array(nums, {I{1}, sqldb::Null{}, I{3}}),
                array(five, {I{4}, I{5}}), array(trio, {I{8}, I{9}}));
  ASSERT_TRUE(ins) << ins.error().text();

  // Through the generic layer an object value reads as the bytes it
  // travels in.
  auto rows = db_->query(ctx_, "select p, a, f, c from shapes where id = 1");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_TRUE(rows->next()) << rows->err().error().text();
  // Scanning into std::string gives the bytes exactly as the server sent them.
  std::string p, a, f, c;
  ASSERT_TRUE(rows->scan(p, a, f, c));
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // Each member is u8, u8, u16 byte length, then data: 8 bytes for INT 7 and 9 for "seven", 17 in
  // all.
  const Bytes seven = B().u8(0).u8(1).u16(4).i32(7).u8(0).u8(1).u16(5).str("seven").b;
  // The i32 is the value's whole size: 1 + 4 header bytes plus 17 member bytes makes 22.
  EXPECT_EQ(p, text(B().u8(0).i32(5 + 17).bytes(seven).b));
  const Bytes one = B().u8(0).u8(1).u16(4).i32(1).b;
  const Bytes three = B().u8(0).u8(1).u16(4).i32(3).b;
  // Five i32s make a 20-byte header; the members take 8 + 2 + 8 = 18, the NULL being a bare
  // u16(0), so 38.
  EXPECT_EQ(a, text(B().i32(20 + 18).i32(3).i32(0).i32(0).i32(0).bytes(one).u16(0).bytes(three).b));
  // A static array counts its capacity and pads with members without value.
  const Bytes four = B().u8(0).u8(1).u16(4).i32(4).b;
  const Bytes five5 = B().u8(0).u8(1).u16(4).i32(5).b;
  // Two header i32s make 8 bytes; two 8-byte members plus three 2-byte empty members make 22, so
  // 30.
  EXPECT_EQ(f, text(B().i32(8 + 22).i32(5).bytes(four).bytes(five5).u16(0).u16(0).u16(0).b));
  const Bytes eight = B().u8(0).u8(1).u16(4).i32(8).b;
  const Bytes nine = B().u8(0).u8(1).u16(4).i32(9).b;
  // The header is 1 + 4 + 2 + 2 + 4 = 13 bytes and the two members 16, so 29.
  EXPECT_EQ(c, text(B().u8(0).i32(13 + 16).u16(1).u16(t::INT).i32(2).bytes(eight).bytes(nine).b));

  // The server attached each column's description: the check descriptors
  // made from its bytes are those of the declared types, and the values
  // decode with them.
  auto connector = testing::directConnector(*sim_);
  auto conn = connector->Connect(ctx_);
  ASSERT_TRUE(conn) << conn.error().text();
  auto stmt = (*conn)->prepare(ctx_, "select p, a, f, c from shapes");
  ASSERT_TRUE(stmt) << stmt.error().text();
  // The test stops here if the prepared statement is not a DmStatement.
  const auto* dmStmt = dynamic_cast<const DmStatement*>(stmt->get());
  ASSERT_TRUE(dmStmt);
  const auto& cols = dmStmt->columns();
  ASSERT_EQ(cols.size(), 4u);
  for (const auto& col : cols) ASSERT_TRUE(col.typeDescriptor) << col.colType;
  // Only columns 0, 2 and 3 are compared; NUMS's check info is not.
  EXPECT_EQ(
      *cols[0].typeDescriptor->getClassDescChkInfo(),
      B().u8(119).u8(0).u8(0).u16(2).u16(t::INT).u16(4).u16(0).u16(t::VARCHAR).u16(10).u16(0).b);
  EXPECT_EQ(*cols[2].typeDescriptor->getClassDescChkInfo(),
            B().u8(117).u8(0).i32(5).u16(t::INT).u16(4).u16(0).b);
  EXPECT_EQ(*cols[3].typeDescriptor->getClassDescChkInfo(),
            B().u8(119).u8(0).u8(1).u16(1).i32(3).u16(t::INT).u16(4).u16(0).b);
  // The bytes scanned earlier decode with the server's descriptors; FIVE shows its padding as
  // NULLs.
  const std::string* values[] = {&p, &a, &f, &c};
  const char* const want[] = {"PT(7, 'seven')", "[1, NULL, 3]", "[4, 5, NULL, NULL, NULL]",
                              "[8, 9]"};
  t::ValueSettings settings;
  for (std::size_t i = 0; i < 4; ++i) {
    const Bytes bytes(values[i]->begin(), values[i]->end());
    auto v = t::decodeObject(bytes, *cols[i].typeDescriptor, settings);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(sqldb::value_text(*v), want[i]);
  }
  ASSERT_TRUE((*stmt)->close());
}

// A value that does not fit its type is refused before anything is sent.
TEST_P(DmsimObject, ValueOutsideItsTypeIsRefused) {
  // DUO holds at most 2 members, and the value below has 3.
  run("CREATE TYPE DUO AS ARRAY INT[2]");
  run("CREATE TABLE d (v DUO)");
  auto duo = described(
      named(t::SARRAY, "DUO").i32(0).i32(-1).i32(9).i32(1).i32(2).bytes(scalar(t::INT, 4)).b);
  ASSERT_TRUE(duo);
  auto a = std::make_shared<t::DmArray>();
  a->m_arrDesc = duo;
  a->elements = std::vector<sqldb::Value>{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}};
  auto ins = db_->exec(ctx_, "insert into d values (?)",
                       sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(a)));
  // The expected error is the driver's array-length code, so the refusal comes from the driver
  // rather than the server.
  ASSERT_FALSE(ins);
  const DmError* e = as_dm_error(ins.error());
  ASSERT_TRUE(e) << ins.error().text();
  EXPECT_EQ(e->ErrCode, ECGO_INVALID_ARRAY_LEN.code);
  // A count of 0 shows no row reached the table.
  auto rows = db_->query(ctx_, "select count(*) from d");
  ASSERT_TRUE(rows && rows->next());
  std::int64_t n = -1;
  ASSERT_TRUE(rows->scan(n));
  EXPECT_EQ(n, 0);
}

// Type names here are ASCII, so unpacking them as UTF-8 in described() gives the same descriptions
// under GB18030.
INSTANTIATE_TEST_SUITE_P(Charsets, DmsimObject, ::testing::Values("UTF-8", "GB18030"));

}  // namespace
}  // namespace dm
