// User-defined types through the driver and a real dmsim: types declared by
// statement, values bound as DmStruct and DmArray, read back with the type
// descriptions the server attaches to its column descriptors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dm/dm_driver.h"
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
  B b;
  b.i32(code).put<std::int16_t>(static_cast<std::int16_t>(name.size())).str(name);
  return b;
}

Bytes scalar(std::int32_t code, std::int32_t prec) { return B().i32(code).i32(prec).i32(0).b; }

std::shared_ptr<const t::TypeDescriptor> described(const Bytes& b) {
  auto d = t::unpackTypeDescriptor(b, "UTF-8");
  EXPECT_TRUE(d) << d.error().text();
  return d ? *d : nullptr;
}

const t::DmValue* dmValue(const sqldb::Value& v) {
  const auto* c = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&v);
  return c ? dynamic_cast<const t::DmValue*>(c->get()) : nullptr;
}

class DmsimObject : public testing::DmsimDb {
 protected:
  void run(const std::string& sql) {
    auto r = db_->exec(ctx_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }
};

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
  auto five = described(
      named(t::SARRAY, "FIVE").i32(0).i32(-1).i32(9).i32(1).i32(5).bytes(scalar(t::INT, 4)).b);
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
  ASSERT_TRUE(pt && nums && five && trio);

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
  auto ins =
      db_->exec(ctx_, "insert into shapes values (?, ?, ?, ?, ?)", I{1},
                object(pt, {I{7}, std::string("seven")}), array(nums, {I{1}, sqldb::Null{}, I{3}}),
                array(five, {I{4}, I{5}}), array(trio, {I{8}, I{9}}));
  ASSERT_TRUE(ins) << ins.error().text();

  auto rows = db_->query(ctx_, "select p, a, f, c from shapes where id = 1");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_TRUE(rows->next()) << rows->err().error().text();
  sqldb::Value p, a, f, c;
  ASSERT_TRUE(rows->scan(p, a, f, c));
  EXPECT_EQ(sqldb::value_text(p), "PT(7, 'seven')");
  EXPECT_EQ(sqldb::value_text(a), "[1, NULL, 3]");
  // A static array comes back at its capacity, padded with nulls.
  EXPECT_EQ(sqldb::value_text(f), "[4, 5, NULL, NULL, NULL]");
  EXPECT_EQ(sqldb::value_text(c), "[8, 9]");

  // The descriptions came with the columns: their check descriptors, from
  // the server's bytes, are those of the declared types.
  const auto* readP = dynamic_cast<const t::DmStruct*>(dmValue(p));
  ASSERT_TRUE(readP && readP->m_strctDesc);
  EXPECT_EQ(
      *readP->m_strctDesc->getClassDescChkInfo(),
      B().u8(119).u8(0).u8(0).u16(2).u16(t::INT).u16(4).u16(0).u16(t::VARCHAR).u16(10).u16(0).b);
  const auto* readF = dynamic_cast<const t::DmArray*>(dmValue(f));
  ASSERT_TRUE(readF && readF->m_arrDesc);
  EXPECT_EQ(*readF->m_arrDesc->getClassDescChkInfo(),
            B().u8(117).u8(0).i32(5).u16(t::INT).u16(4).u16(0).b);
  const auto* readC = dynamic_cast<const t::DmArray*>(dmValue(c));
  ASSERT_TRUE(readC && readC->m_arrDesc);
  EXPECT_EQ(*readC->m_arrDesc->getClassDescChkInfo(),
            B().u8(119).u8(0).u8(1).u16(1).i32(3).u16(t::INT).u16(4).u16(0).b);
}

// A value that does not fit its type is refused before anything is sent.
TEST_P(DmsimObject, ValueOutsideItsTypeIsRefused) {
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
  ASSERT_FALSE(ins);
  const DmError* e = as_dm_error(ins.error());
  ASSERT_TRUE(e) << ins.error().text();
  EXPECT_EQ(e->ErrCode, ECGO_INVALID_ARRAY_LEN.code);
  auto rows = db_->query(ctx_, "select count(*) from d");
  ASSERT_TRUE(rows && rows->next());
  std::int64_t n = -1;
  ASSERT_TRUE(rows->scan(n));
  EXPECT_EQ(n, 0);
}

INSTANTIATE_TEST_SUITE_P(Charsets, DmsimObject, ::testing::Values("UTF-8", "GB18030"));

}  // namespace
}  // namespace dm
