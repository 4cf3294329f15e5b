// User-defined types described by name through a real dmsim (the server
// function SF_DESCRIBE_TYPE, called with an output argument), and values
// built from those descriptions bound and read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dm/dm_batch.h"
#include "dm/dm_connection.h"
#include "dm/dm_out.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/type_describe.h"
#include "dm/types/dm_lob.h"
#include "dm/types/object_value.h"
#include "dm/types/type_code.h"
#include "dmsim_db_fixture.h"
#include "dmserver/lob_store.h"
#include "sqldb/convert.h"
#include "support/le_bytes.h"

namespace dm {
namespace {

using proto::Bytes;
namespace t = types;
using B = testsupport::LeBytes;
using I = std::int64_t;

// The check descriptor of a scalar member.
B scalar(std::int32_t code, std::int32_t prec) {
  // A check descriptor is three little-endian u16 values: type code, precision, then 0; for
  // example, scalar(t::INT, 4) gives the INT element check reused by the cases below.
  B b;
  b.u16(static_cast<std::uint16_t>(code)).u16(static_cast<std::uint16_t>(prec)).u16(0);
  return b;
}

class DmsimDescribe : public testing::DmsimDb {
 protected:
  void SetUp() override {
    DmsimDb::SetUp();
    // A failed ASSERT in the base SetUp only returned from that call, so this one must stop on its
    // own.
    if (HasFatalFailure()) return;
    connector_ = testing::directConnector(*sim_);
    auto c = connector_->Connect(ctx_);
    ASSERT_TRUE(c) << c.error().text();
    // owned_ keeps the connection alive; conn_ is the plain reference the describe calls take.
    owned_ = std::move(*c);
    conn_ = owned_.get();
  }
  void TearDown() override {
    // owned_ is null when SetUp failed early; the result of Close is ignored.
    if (owned_) (void)owned_->Close();
  }
  void run(const std::string& sql) {
    auto r = db_->exec(ctx_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }

  // Declared before owned_, so it is destroyed after the connection, as directConnector requires.
  std::shared_ptr<DmConnector> connector_;  // outlives its connection
  std::unique_ptr<DmConnection> owned_;
  DmConnection* conn_ = nullptr;
};

std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* d = as_dm_error(e);
  return d ? d->ErrCode : 0;
}

sqldb::Value custom(std::shared_ptr<const sqldb::CustomValue> v) { return sqldb::Value(v); }

// The type name is kept exactly as given; while binding, the driver describes the value by this
// name.
sqldb::Value arrayNamed(std::string name, std::vector<sqldb::Value> elements) {
  auto a = std::make_shared<t::DmArray>();
  a->typeName = std::move(name);
  a->elements = std::move(elements);
  return custom(a);
}

sqldb::Value structNamed(std::string name, std::vector<sqldb::Value> elements) {
  auto s = std::make_shared<t::DmStruct>();
  s->typeName = std::move(name);
  s->elements = std::move(elements);
  return custom(s);
}

TEST_P(DmsimDescribe, EveryKindDescribedByNameBoundAndReadBack) {
  run("CREATE TYPE PT AS OBJECT (X INT, LABEL VARCHAR(10))");
  run("CREATE TYPE NUMS AS ARRAY INT[]");
  run("CREATE TYPE FIVE AS ARRAY INT[5]");
  run("CREATE TYPE TRIO AS VARRAY(3) OF INT");
  run("CREATE TYPE BAG AS TABLE OF INT");
  run("CREATE TYPE REC AS RECORD (A INT, B VARCHAR(8))");
  run("CREATE TABLE holds (id INT, p PT, a NUMS, f FIVE, c TRIO, g BAG, r REC)");

  struct Case {
    const char* name;  // as the application writes it
    bool array;
    std::int32_t code;
    Bytes check;  // the check descriptor of the declared type
    sqldb::Value value;
    const char* read;  // the value read back, decoded
  };
  const Bytes intCheck = scalar(t::INT, 4).b;
  // The names vary in case and schema prefix ("nums", "SYSDBA.FIVE", "Bag"), yet each finds its
  // type, while m_fulName keeps the spelling given. FIVE holds five elements, so two bound values
  // read back padded with three NULLs.
  const std::vector<Case> cases = {
      {"PT", false, t::CLASS,
       B().u8(119).u8(0).u8(0).u16(2).bytes(intCheck).bytes(scalar(t::VARCHAR, 10).b).b,
       structNamed("PT", {I{7}, std::string("seven")}), "PT(7, 'seven')"},
      {"nums", true, t::ARRAY, B().u8(117).u8(0).i32(0).bytes(intCheck).b,
       arrayNamed("nums", {I{1}, sqldb::Null{}, I{3}}), "[1, NULL, 3]"},
      {"SYSDBA.FIVE", true, t::SARRAY, B().u8(117).u8(0).i32(5).bytes(intCheck).b,
       arrayNamed("SYSDBA.FIVE", {I{4}, I{5}}), "[4, 5, NULL, NULL, NULL]"},
      {"TRIO", true, t::CLASS, B().u8(119).u8(0).u8(1).u16(1).i32(3).bytes(intCheck).b,
       arrayNamed("TRIO", {I{8}, I{9}}), "[8, 9]"},
      {"Bag", true, t::CLASS, B().u8(119).u8(0).u8(1).u16(2).i32(0x7FFFFFFF).bytes(intCheck).b,
       arrayNamed("Bag", {I{10}, I{11}, I{12}}), "[10, 11, 12]"},
      {"REC", false, t::RECORD,
       B().u8(121).u8(0).u16(2).bytes(intCheck).bytes(scalar(t::VARCHAR, 8).b).b,
       structNamed("REC", {I{1}, std::string("r")}), "REC(1, 'r')"},
  };

  std::vector<std::shared_ptr<const t::TypeDescriptor>> nodes;
  for (const Case& c : cases) {
    std::shared_ptr<const t::TypeDescriptor> node;
    // Arrays, varrays and tables go through newArrayDescriptor; objects and records go through
    // newStructDescriptor.
    if (c.array) {
      auto d = newArrayDescriptor(c.name, *conn_);
      ASSERT_TRUE(d) << c.name << ": " << d.error().text();
      node = d->m_typeDesc;
    } else {
      auto d = newStructDescriptor(c.name, *conn_);
      ASSERT_TRUE(d) << c.name << ": " << d.error().text();
      node = d->m_typeDesc;
    }
    ASSERT_TRUE(node);
    EXPECT_EQ(node->code(), c.code) << c.name;
    EXPECT_EQ(node->m_fulName, c.name);
    // The descriptor records the sim's charset, which is this test's parameter.
    EXPECT_EQ(node->m_serverEncoding, GetParam());
    auto check = node->getClassDescChkInfo();
    ASSERT_TRUE(check) << check.error().text();
    EXPECT_EQ(*check, c.check) << c.name;
    // nodes keeps the order of cases, which the select below repeats column by column, so index i
    // pairs each value with its own descriptor.
    nodes.push_back(node);
  }

  // Values that name their type are described while binding.
  auto ins =
      db_->exec(ctx_, "insert into holds values (?, ?, ?, ?, ?, ?, ?)", I{1}, cases[0].value,
                cases[1].value, cases[2].value, cases[3].value, cases[4].value, cases[5].value);
  ASSERT_TRUE(ins) << ins.error().text();

  auto rows = db_->query(ctx_, "select p, a, f, c, g, r from holds where id = 1");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_TRUE(rows->next()) << rows->err().error().text();
  std::vector<std::string> got(cases.size());
  // Scanning into strings keeps each object's raw bytes for decoding with the descriptors fetched
  // above.
  ASSERT_TRUE(rows->scan(got[0], got[1], got[2], got[3], got[4], got[5]));
  t::ValueSettings settings;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Bytes bytes(got[i].begin(), got[i].end());
    auto v = t::decodeObject(bytes, *nodes[i], settings);
    ASSERT_TRUE(v) << cases[i].name << ": " << v.error().text();
    EXPECT_EQ(sqldb::value_text(*v), cases[i].read);
  }
}

// A description longer than the server keeps in a row comes as a LOB left
// on the server and is read in pieces.
TEST_P(DmsimDescribe, LongDescriptionIsReadWhole) {
  std::string sql = "CREATE TYPE WIDE AS OBJECT (";
  // Produces A0 BIGINT, A1 BIGINT, … A119 BIGINT; the first attribute gets no leading comma.
  for (int i = 0; i < 120; ++i) sql += (i ? ", A" : "A") + std::to_string(i) + " BIGINT";
  run(sql + ")");
  auto d = newStructDescriptor("WIDE", *conn_);
  ASSERT_TRUE(d) << d.error().text();
  // All 120 attributes arrive, so the pieces of the LOB were joined in full.
  ASSERT_EQ(d->m_typeDesc->m_fieldsObj.size(), 120u);
  EXPECT_EQ(d->m_typeDesc->m_fieldsObj[119]->code(), t::BIGINT);
  // 12 bytes per attribute: the server sent more than its in-row limit.
  EXPECT_GT(120u * 12, dmserver::LobStore::kInRowLimit);
}

// Every row of a batch sent in one request describes its values too.
TEST_P(DmsimDescribe, BatchRowsNameTheirTypes) {
  run("CREATE TYPE NUMS AS ARRAY INT[]");
  run("CREATE TABLE h (id INT, a NUMS)");
  // The second row binds an empty array, which must read back as "[]".
  auto batch = DmBatch::value({{sqldb::Value(I{1}), arrayNamed("NUMS", {I{1}, I{2}})},
                               {sqldb::Value(I{2}), arrayNamed("NUMS", {})}});
  auto ins = db_->exec(ctx_, "insert into h values (?, ?)", batch);
  ASSERT_TRUE(ins) << ins.error().text();
  // Ordering by id lets the read values be compared with the rows in the order they were bound.
  auto rows = db_->query(ctx_, "select a from h order by id");
  ASSERT_TRUE(rows) << rows.error().text();
  // The same descriptor decodes every row, since both rows hold the NUMS type.
  auto nums = newArrayDescriptor("NUMS", *conn_);
  ASSERT_TRUE(nums) << nums.error().text();
  std::vector<std::string> read;
  while (rows->next()) {
    std::string a;
    ASSERT_TRUE(rows->scan(a));
    auto v = t::decodeObject(Bytes(a.begin(), a.end()), *nums->m_typeDesc, t::ValueSettings{});
    ASSERT_TRUE(v) << v.error().text();
    read.push_back(sqldb::value_text(*v));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"[1, 2]", "[]"}));
}

TEST_P(DmsimDescribe, UnknownAndEmptyNames) {
  auto unknown = newStructDescriptor("NO_SUCH_TYPE", *conn_);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(codeOf(unknown.error()), -2106) << unknown.error().text();
  // The server's error text names the type that was not found.
  EXPECT_NE(unknown.error().text().find("NO_SUCH_TYPE"), std::string::npos);

  // An empty name fails with the driver's own code, not a server code.
  auto empty = newArrayDescriptor("", *conn_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(codeOf(empty.error()), ECGO_INVALID_COMPLEX_TYPE_NAME.code);

  // A bound value whose type is unknown fails the execution; nothing is
  // stored, and the connection goes on.
  run("CREATE TYPE NUMS AS ARRAY INT[]");
  run("CREATE TABLE h (a NUMS)");
  // NUMZ differs from the created NUMS, so describing it while binding fails with the same code as
  // the direct lookup.
  auto ins = db_->exec(ctx_, "insert into h values (?)", arrayNamed("NUMZ", {I{1}}));
  ASSERT_FALSE(ins);
  EXPECT_EQ(codeOf(ins.error()), -2106) << ins.error().text();
  ins = db_->exec(ctx_, "insert into h values (?)", arrayNamed("", {I{1}}));
  ASSERT_FALSE(ins);
  auto rows = db_->query(ctx_, "select count(*) from h");
  ASSERT_TRUE(rows && rows->next());
  std::int64_t n = -1;
  ASSERT_TRUE(rows->scan(n));
  // Neither failed insert stored a row, and the connection still answers queries.
  EXPECT_EQ(n, 0);
}

// The describe call as an application may make it: the output argument
// receives the BLOB, whose content is the type's received description.
TEST_P(DmsimDescribe, OutputArgumentReceivesTheFunctionResult) {
  run("CREATE TYPE DUO AS ARRAY INT[2]");
  // The preset text shows whether the output argument was overwritten.
  auto result = std::make_shared<sqldb::Value>(std::string("untouched"));
  auto stmt = DmStatement::NewDmStmt(*conn_, "begin ? = sf_describe_type(?);  end;");
  ASSERT_TRUE(stmt) << stmt.error().text();
  // The name is passed in lower case; the description still carries "DUO", as the check of the
  // first nine bytes shows.
  const std::vector<sqldb::NamedValue> args = {{1, "", DmOut::value(result)},
                                               {2, "", std::string("duo")}};
  auto ran = (*stmt)->executeInner(args);
  ASSERT_TRUE(ran) << ran.error().text();
  const auto* custom = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(result.get());
  ASSERT_TRUE(custom);
  const auto* blob = dynamic_cast<const t::DmBlob*>(custom->get());
  ASSERT_TRUE(blob) << sqldb::value_text(*result);
  auto length = blob->GetLength();
  ASSERT_TRUE(length) << length.error().text();
  // LOB positions start at 1, so this reads the whole content from its first byte.
  auto content = blob->getBytes(1, static_cast<std::int32_t>(*length));
  ASSERT_TRUE(content) << content.error().text();
  // i32 SARRAY, the name, four ids, the capacity, then the INT element.
  ASSERT_EQ(content->size(), 4u + 2 + 3 + 16 + 4 + 12);
  B want;
  want.i32(t::SARRAY).put<std::int16_t>(3).str("DUO");
  EXPECT_EQ(Bytes(content->begin(), content->begin() + 9), want.b);
  // The last 16 bytes are capacity 2 from INT[2], followed by the INT element: code, 4, 0.
  EXPECT_EQ(Bytes(content->end() - 16, content->end()), B().i32(2).i32(t::INT).i32(4).i32(0).b);
  ASSERT_TRUE((*stmt)->close());

  // The same call through the generic layer, as an application writes it.
  auto again = std::make_shared<sqldb::Value>();
  auto r = db_->exec(ctx_, "BEGIN ? = SF_DESCRIBE_TYPE(?); END;", DmOut::value(again),
                     std::string("DUO"));
  ASSERT_TRUE(r) << r.error().text();
  const auto* again_custom = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(again.get());
  ASSERT_TRUE(again_custom);
  const auto* again_blob = dynamic_cast<const t::DmBlob*>(again_custom->get());
  ASSERT_TRUE(again_blob) << sqldb::value_text(*again);
  // The length from the first call is reused, and the two contents must match byte for byte.
  auto again_content = again_blob->getBytes(1, static_cast<std::int32_t>(*length));
  ASSERT_TRUE(again_content) << again_content.error().text();
  EXPECT_EQ(*again_content, *content);
}

// Each test runs once against a sim started with UTF-8 and once against one started with GB18030.
INSTANTIATE_TEST_SUITE_P(Charsets, DmsimDescribe, ::testing::Values("UTF-8", "GB18030"));

}  // namespace
}  // namespace dm
