/*
 * Tests how object type descriptions are received, packed and checked, and how array, record and
 * class values are written and read against them. Small little-endian builders (scalar, head,
 * objectDesc, arrayDesc, chk) assemble received descriptions, and unpack turns them into
 * TypeDescriptor objects. Each test then compares the check form, the packed form or the pack
 * size, or binds DmArray and DmStruct values to a descriptor, encodes them and decodes them back.
 * Later tests put descriptions inside prepare responses, execution responses and bind descriptors,
 * and check that they are read in order and written back byte for byte. Counts, depths and lengths
 * that promise more than arrived must give an error code rather than a read out of range.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/proto/byte_codec.h"
#include "dm/types/object_value.h"
#include "dm/types/type_code.h"
#include "dm/types/type_descriptor.h"
#include "dm/types/wire_descriptor.h"
#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "sqldb/convert.h"
#include "support/le_bytes.h"
#include "types_testing.h"

namespace dm::types {
namespace {

using proto::Bytes;
using testing::errCode;

// Error code the tests expect from unpackTypeDescriptor and decodeObject when a count, depth or
// length does not fit the bytes received.
constexpr std::int32_t kMsgCheck = 6002;

using B = testsupport::LeBytes;

// Received description of a scalar node.
B& scalar(B& b, std::int32_t code, std::int32_t prec, std::int32_t scale = 0) {
  // Twelve bytes: code, precision and scale, each a 32-bit little-endian integer.
  return b.i32(code).i32(prec).i32(scale);
}

// Common start of every received description: code, a 16-bit name length, the name, then four
// 32-bit fields of which only the third varies and carries objId. Callers append the fields for
// each kind after it. The packed form checked below keeps objId and the final 3 but not the 1 and
// 2.
B& head(B& b, std::int32_t code, std::string_view name, std::int32_t objId) {
  return b.i32(code)
      .put<std::int16_t>(static_cast<std::int16_t>(name.size()))
      .str(name)
      .i32(1)
      .i32(2)
      .i32(objId)
      .i32(3);
}

// A failed unpack records a non-fatal failure with the error text and returns nullptr, so callers
// ASSERT_TRUE the result before they dereference it.
std::shared_ptr<TypeDescriptor> unpack(const Bytes& b) {
  auto d = unpackTypeDescriptor(b, "UTF-8");
  EXPECT_TRUE(d) << d.error().text();
  return d ? *d : nullptr;
}

// CLASS P (INT, VARCHAR(10)).
Bytes objectDesc() {
  B b;
  // A 16-bit attribute count follows the header, and each attribute is then a complete description
  // of its own. Here there are two scalars.
  head(b, CLASS, "P", 10).u16(2);
  scalar(b, INT, 4);
  scalar(b, VARCHAR, 10);
  return b.b;
}

// `code` (ARRAY or SARRAY) of INT with the given length field.
Bytes arrayDesc(std::int32_t code, std::int32_t length) {
  B b;
  // An array carries a 32-bit length after the header, followed by the description of its element.
  head(b, code, "A", 11).i32(length);
  scalar(b, INT, 4);
  return b.b;
}

// Check-info entry for a scalar: the code and the precision, each narrowed to 16 bits, then a
// 16-bit zero, six bytes in all.
Bytes chk(std::int32_t code, std::uint16_t prec) {
  return B().u16(static_cast<std::uint16_t>(code)).u16(prec).u16(0).b;
}

TEST(TypeDescription, ReceivedPackedAndCheckForms) {
  auto obj = unpack(objectDesc());
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->m_name, "P");
  EXPECT_EQ(obj->m_size, 2);
  // The check form of a class is three leading bytes, the 16-bit attribute count, then one
  // six-byte chk entry per attribute in declaration order.
  EXPECT_EQ(*obj->getClassDescChkInfo(),
            B().u8(119).u8(0).u8(0).u16(2).bytes(chk(INT, 4)).bytes(chk(VARCHAR, 10)).b);
  proto::PacketBuffer packed;
  ASSERT_TRUE(obj->pack(packed, "UTF-8"));
  // The packed form is code, name length, name, objId 10 and the trailing 3. It has no attributes,
  // so it is 15 bytes for the name "P".
  EXPECT_EQ(Bytes(packed.bytes().begin(), packed.bytes().end()),
            B().i32(CLASS).u16(1).str("P").i32(10).i32(3).b);

  auto arr = unpack(arrayDesc(ARRAY, 9));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->m_length, 0);  // an ARRAY has no capacity, whatever came
  auto sarr = unpack(arrayDesc(SARRAY, 5));
  ASSERT_TRUE(sarr);
  EXPECT_EQ(sarr->m_length, 5);
  // The static array's check form holds its capacity 5 as a 32-bit field between two leading bytes
  // and the element's chk entry.
  EXPECT_EQ(*sarr->getClassDescChkInfo(), B().u8(117).u8(0).i32(5).bytes(chk(INT, 4)).b);
  // Of the expected 31 bytes, the 1 counts the one-byte name "A" and the 12 equals the size of one
  // scalar description.
  EXPECT_EQ(*sarr->getPackSize("UTF-8"), 18u + 1 + 12);

  B coll;
  // The trailing 16-bit 1 selects the collection kind, which is accepted here while kind 3 is
  // refused in MalformedOrUnsupported. The 32-bit 100 becomes m_maxCnt.
  head(coll, CLASS, "C", kCollectionObjId).i32(5).i32(6).u16(7).u16(1).i32(100);
  scalar(coll, INT, 4);
  auto c = unpack(coll.b);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->isCollection());
  EXPECT_EQ(c->m_maxCnt, 100);
  // Against the plain class form this has 1 in the third byte and inserts the 32-bit maximum count
  // 100 after the attribute count.
  EXPECT_EQ(*c->getClassDescChkInfo(),
            B().u8(119).u8(0).u8(1).u16(1).i32(100).bytes(chk(INT, 4)).b);
  proto::PacketBuffer cp;
  ASSERT_TRUE(c->pack(cp, "UTF-8"));
  EXPECT_EQ(cp.length(), 14u + 1 + 12);  // the sub id goes as 32 bits
}

TEST(TypeDescription, MalformedOrUnsupported) {
  B kind3;
  // Collection kind 3 is reported with its own code 6006 instead of the malformed-message code.
  head(kind3, CLASS, "C", kCollectionObjId).i32(5).i32(6).u16(7).u16(3);
  EXPECT_EQ(errCode(unpackTypeDescriptor(kind3.b, "UTF-8")), 6006);

  B lying;  // claims 60000 attributes
  // Only one attribute follows a count of 60000, so the reader must stop at the end of the bytes
  // with kMsgCheck.
  head(lying, RECORD, "R", 12).u16(60000);
  scalar(lying, INT, 4);
  EXPECT_EQ(errCode(unpackTypeDescriptor(lying.b, "UTF-8")), kMsgCheck);

  B deep;  // arrays nested far beyond any real type
  // Two hundred nested ARRAY headers, each with length 0, must hit the nesting limit and give
  // kMsgCheck instead of recursing without bound.
  for (int i = 0; i < 200; ++i) head(deep, ARRAY, "A", 11).i32(0);
  scalar(deep, INT, 4);
  EXPECT_EQ(errCode(unpackTypeDescriptor(deep.b, "UTF-8")), kMsgCheck);

  Bytes cut = objectDesc();
  // Dropping the last byte of a valid description must fail, and any error code is accepted here.
  cut.pop_back();
  EXPECT_FALSE(unpackTypeDescriptor(cut, "UTF-8"));
}

// Wraps a custom value such as a DmArray into sqldb::Value through its implicit conversion, so it
// can serve as a struct element.
sqldb::Value custom(std::shared_ptr<const sqldb::CustomValue> v) { return v; }

TEST(ObjectValue, MemberAndArrayForms) {
  testing::Session utf8("UTF-8");
  auto arr = unpack(arrayDesc(ARRAY, 0));
  ASSERT_TRUE(arr);
  DmArray empty;
  // createByArrayDescriptor binds the elements to the descriptor, and arrayToBytes needs that done
  // first.
  ASSERT_TRUE(empty.createByArrayDescriptor(arr, utf8.settings));
  Bytes out;
  ASSERT_TRUE(arrayToBytes(empty, utf8.settings, out));
  // The empty array is its header alone: a 32-bit total length of 20 that counts the five header
  // fields themselves, a count of 0 and three zero fields.
  EXPECT_EQ(out, B().i32(20).i32(0).i32(0).i32(0).i32(0).b);

  DmArray three;
  three.elements = std::vector<sqldb::Value>{std::int64_t{5}, sqldb::Null{}, std::int64_t{-1}};
  ASSERT_TRUE(three.createByArrayDescriptor(arr, utf8.settings));
  out.clear();
  ASSERT_TRUE(arrayToBytes(three, utf8.settings, out));
  // A present INT item is two bytes (0, 1), a 16-bit length of 4 and the value, 8 bytes in all.
  // The NULL item is four zero bytes. The items take 20 bytes, so the total is 40.
  const Bytes items = B().u8(0).u8(1).u16(4).i32(5).u8(0).u8(0).u8(0).u8(1).u16(4).i32(-1).b;
  EXPECT_EQ(out, B().i32(20 + static_cast<std::int32_t>(items.size()))
                     .i32(3)
                     .i32(0)
                     .i32(0)
                     .i32(0)
                     .bytes(items)
                     .b);

  // decodeObject returns a Value that holds shared_ptr<const CustomValue>, and the dynamic_cast
  // recovers the DmArray from it.
  auto back = decodeObject(out, *arr, utf8.settings);
  ASSERT_TRUE(back) << back.error().text();
  const auto* a = dynamic_cast<const DmArray*>(
      std::get<std::shared_ptr<const sqldb::CustomValue>>(*back).get());
  ASSERT_TRUE(a);
  ASSERT_EQ(a->m_arrData.size(), 3u);
  EXPECT_EQ(a->m_arrData[0].m_dumyData, sqldb::Value(std::int64_t{5}));
  EXPECT_TRUE(sqldb::is_null(a->m_arrData[1].m_dumyData));
  EXPECT_EQ(a->to_string(), "[5, NULL, -1]");

  // A scalar length of FFFE is a member without value and takes 2 bytes.
  const Bytes nullScalar = B().i32(24).i32(1).i32(0).i32(0).i32(0).u8(0).u8(1).u16(0xFFFE).b;
  auto n = decodeObject(nullScalar, *arr, utf8.settings);
  ASSERT_TRUE(n) << n.error().text();

  // Counts that promise more than came are malformed, not reads out of range.
  for (Bytes bad : {B().i32(20).i32(1000000).i32(0).i32(0).i32(0).b,
                    B().i32(20).i32(0).i32(0).i32(0x7FFFFFFF).i32(1).b,
                    B().i32(-5).i32(0).i32(0).i32(0).i32(0).b, B().i32(20).b}) {
    EXPECT_EQ(errCode(decodeObject(bad, *arr, utf8.settings)), kMsgCheck);
  }
}

// The count of a static array is its capacity: what is written must hold
// that many members, or a reader runs into the bytes that follow.
TEST(ObjectValue, StaticArrayPaddedToItsCapacity) {
  testing::Session utf8("UTF-8");
  auto sarr = unpack(arrayDesc(SARRAY, 5));
  ASSERT_TRUE(sarr);
  DmArray two;
  two.elements = std::vector<sqldb::Value>{std::int64_t{1}, std::int64_t{2}};
  ASSERT_TRUE(two.createByArrayDescriptor(sarr, utf8.settings));
  Bytes out;
  ASSERT_TRUE(arrayToBytes(two, utf8.settings, out));
  // The two present items take 8 bytes each and the three unused slots take two zero bytes each,
  // 22 bytes that fill the capacity of 5.
  const Bytes items =
      B().u8(0).u8(1).u16(4).i32(1).u8(0).u8(1).u16(4).i32(2).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).b;
  // A static array's header is only 8 bytes, total length and count, and the count is the capacity
  // 5 rather than the 2 values given. The total is 30.
  EXPECT_EQ(out, B().i32(8 + static_cast<std::int32_t>(items.size())).i32(5).bytes(items).b);

  // Inside a record, the attribute after the array reads back intact.
  B rec;
  // A record whose first attribute is the static array and whose second is an INT, so a short
  // array would shift the INT that follows.
  head(rec, RECORD, "R", 12).u16(2).bytes(arrayDesc(SARRAY, 5));
  scalar(rec, INT, 4);
  auto r = unpack(rec.b);
  ASSERT_TRUE(r);
  DmStruct s;
  auto arrValue = std::make_shared<DmArray>();
  arrValue->elements = std::vector<sqldb::Value>{std::int64_t{1}, std::int64_t{2}};
  s.elements = std::vector<sqldb::Value>{custom(arrValue), std::int64_t{9}};
  ASSERT_TRUE(s.createByStructDescriptor(r, utf8.settings));
  Bytes recBytes;
  ASSERT_TRUE(structToBytes(s, utf8.settings, recBytes));
  auto back = decodeObject(recBytes, *r, utf8.settings);
  ASSERT_TRUE(back) << back.error().text();
  const auto* st = dynamic_cast<const DmStruct*>(
      std::get<std::shared_ptr<const sqldb::CustomValue>>(*back).get());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->m_attribs[1].m_dumyData, sqldb::Value(std::int64_t{9}));
  // Slots the values did not fill read back as NULL, up to the capacity.
  EXPECT_EQ(st->to_string(), "R([1, 2, NULL, NULL, NULL], 9)");

  DmArray six;
  six.elements = std::vector<sqldb::Value>(6, std::int64_t{1});
  // Six values exceed the capacity of 5 and are refused, while exactly five are accepted.
  EXPECT_EQ(errCode(six.createByArrayDescriptor(sarr, utf8.settings)), ECGO_INVALID_ARRAY_LEN.code);
  DmArray five;
  five.elements = std::vector<sqldb::Value>(5, std::int64_t{1});
  EXPECT_TRUE(five.createByArrayDescriptor(sarr, utf8.settings));
}

TEST(ObjectValue, StructMembersMustMatchTheType) {
  testing::Session utf8("UTF-8");
  auto obj = unpack(objectDesc());
  ASSERT_TRUE(obj);
  // One value or three values against the two attributes of P are both refused before any bytes
  // are written.
  for (std::size_t n : {1u, 3u}) {
    DmStruct s;
    s.elements = std::vector<sqldb::Value>(n, std::int64_t{1});
    EXPECT_EQ(errCode(s.createByStructDescriptor(obj, utf8.settings)),
              ECGO_STRUCT_MEM_NOT_MATCH.code);
  }
  // A collection type given values would drop them: refused as well.
  B coll;
  head(coll, CLASS, "C", kCollectionObjId).i32(5).i32(6).u16(7).u16(1).i32(100);
  scalar(coll, INT, 4);
  auto c = unpack(coll.b);
  DmStruct s;
  s.elements = std::vector<sqldb::Value>{std::int64_t{1}};
  EXPECT_EQ(errCode(s.createByStructDescriptor(c, utf8.settings)), ECGO_STRUCT_MEM_NOT_MATCH.code);

  DmStruct ok;
  ok.elements = std::vector<sqldb::Value>{std::int64_t{7}, std::string("ab")};
  ASSERT_TRUE(ok.createByStructDescriptor(obj, utf8.settings));
  Bytes out;
  ASSERT_TRUE(structToBytes(ok, utf8.settings, out));
  // The VARCHAR item's length field is the byte count of "ab", which is 2, and the text follows
  // without padding.
  const Bytes attrs = B().u8(0).u8(1).u16(4).i32(7).u8(0).u8(1).u16(2).str("ab").b;
  // The struct form is a zero byte, a 32-bit length that counts that byte and itself plus the
  // attributes (5 + 14 = 19), and then the attributes.
  EXPECT_EQ(out, B().u8(0).i32(5 + static_cast<std::int32_t>(attrs.size())).bytes(attrs).b);
}

TEST(ObjectValue, BlobFormIsCheckedAndDecodedByTheTypesCode) {
  testing::Session utf8("UTF-8");
  B recDesc;
  head(recDesc, RECORD, "R", 12).u16(1);
  scalar(recDesc, INT, 4);
  auto rec = unpack(recDesc.b);
  ASSERT_TRUE(rec);
  const Bytes check = *rec->getClassDescChkInfo();
  const Bytes value = B().i32(12).u8(0).u8(1).u16(4).i32(42).b;
  // The BLOB form is four marker bytes, the 32-bit size of the check info, the check info itself
  // and then the record's value form.
  const Bytes form = B().u8(0xFF)
                         .u8(0xE4)
                         .u8(0xA7)
                         .u8(0x04)
                         .i32(static_cast<std::int32_t>(check.size()))
                         .bytes(check)
                         .bytes(value)
                         .b;
  // objBlobToBytes drops the marker and the check info and returns the value bytes unchanged.
  EXPECT_EQ(*objBlobToBytes(form, *rec), value);
  // A record value read as a record, not as an object.
  auto v = objBlobToObj(form, *rec, utf8.settings);
  ASSERT_TRUE(v) << v.error().text();
  const auto* st =
      dynamic_cast<const DmStruct*>(std::get<std::shared_ptr<const sqldb::CustomValue>>(*v).get());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->m_attribs[0].m_dumyData, sqldb::Value(std::int64_t{42}));

  const std::int32_t invalidObjBlob = ECGO_INVALID_OBJ_BLOB.code;
  Bytes otherCheck = form;
  // Byte 8 is the first byte of the embedded check info, after the 4 marker bytes and the 4 size
  // bytes, so flipping a bit makes it differ from rec's.
  otherCheck[8] ^= 1;
  Bytes huge = form;
  // Byte 7 is the high byte of the little-endian size, so the size now far exceeds the bytes
  // present.
  huge[7] = 0x7F;
  Bytes noMarker = form;
  noMarker[0] = 0;
  // The 7-byte prefix cuts off part of the size field. Every bad form must fail the same way in
  // both functions.
  for (const Bytes& bad : {otherCheck, huge, noMarker, Bytes(form.begin(), form.begin() + 7)}) {
    EXPECT_EQ(errCode(objBlobToBytes(bad, *rec)), invalidObjBlob);
    EXPECT_EQ(errCode(objBlobToObj(bad, *rec, utf8.settings)), invalidObjBlob);
  }

  DmStruct s;
  s.elements = std::vector<sqldb::Value>{std::int64_t{42}};
  ASSERT_TRUE(s.createByStructDescriptor(rec, utf8.settings));
  // Encoding the same value yields the exact form decoded above, marker and check info included.
  EXPECT_EQ(*toBytesFromDmStruct(s, utf8.settings), form);
}

// A prepare response: one parameter and one column of object types, the
// descriptors first, then the two received descriptions in that order.
Bytes prepareResponseWithObjects() {
  // The first 64 bytes are a header. The only fields set in it are the 16-bit parameter count at
  // offset 22 and the 16-bit column count at offset 24.
  B f;
  f.b.resize(64);
  proto::codec::store<std::uint16_t>(f.b.data() + 22, 1);  // parameters
  proto::codec::store<std::int16_t>(f.b.data() + 24, 1);   // columns
  // Parameter: CLASS, prec, scale, nullable, flags, 4 skipped, ioType, 4 names.
  f.i32(CLASS).i32(0).i32(0).i32(1).u16(0).i32(0).u16(0).u16(0).u16(0).u16(0).u16(0);
  // Column: ARRAY, prec, scale, nullable, flags, 6 skipped, 4 names.
  f.i32(ARRAY).i32(0).i32(0).i32(1).u16(0).i32(0).u16(0).u16(0).u16(0).u16(0).u16(0);
  // Both descriptions come after all the descriptors, the parameter's before the column's, in the
  // order the reader must consume them.
  f.bytes(objectDesc()).bytes(arrayDesc(ARRAY, 9));
  return f.b;
}

// Moves the offset to 64 so reading starts at the body, past the header.
proto::PacketBuffer bodyOf(const Bytes& frame) {
  proto::PacketBuffer buf;
  buf.writeBytes(frame);
  buf.setOffset(64);
  return buf;
}

TEST(TypeDescription, AttachedToTheDescriptorsOfAResponse) {
  testing::Session utf8("UTF-8");
  const Bytes frame = prepareResponseWithObjects();
  proto::PacketBuffer buf = bodyOf(frame);
  // typeDescriptionReader supplies the parser that read_prepare_response uses for each
  // object-typed descriptor.
  auto resp = session::read_prepare_response(buf, false, typeDescriptionReader("UTF-8"));
  ASSERT_TRUE(resp) << resp.error().text();
  // An offset equal to the frame size shows that both descriptions were consumed and that nothing
  // was left over or over-read.
  EXPECT_EQ(buf.offset(), frame.size()) << "both descriptions read, nothing more";

  auto param = parameterFromWire(resp->params.at(0), utf8.settings);
  ASSERT_TRUE(param) << param.error().text();
  ASSERT_TRUE(param->typeDescriptor);
  EXPECT_EQ(param->typeDescriptor->m_name, "P");
  EXPECT_EQ(param->typeDescriptor->m_fieldsObj.size(), 2u);
  auto col = columnFromWire(resp->columns.at(0), utf8.settings);
  ASSERT_TRUE(col) << col.error().text();
  ASSERT_TRUE(col->typeDescriptor);
  EXPECT_EQ(col->typeDescriptor->code(), ARRAY);
  EXPECT_EQ(col->typeDescriptor->m_arrObj->code(), INT);

  // A value of the column decodes with the description that came with it.
  const Bytes value = B().i32(28).i32(1).i32(0).i32(0).i32(0).u8(0).u8(1).u16(4).i32(7).b;
  // The total of 28 is the 20-byte array header plus one 8-byte INT item.
  auto v = readComplexType(*col, value, utf8.settings);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(sqldb::value_text(*v), "[7]");

  // A server writes the descriptions back in the form they were read in.
  proto::PacketBuffer written;
  // Only the body is compared below, since the header the writer produces is not part of what this
  // test checks.
  session::write_prepare_response(written, 0, *resp, false);
  EXPECT_EQ(Bytes(written.bytes().begin() + 64, written.bytes().end()),
            Bytes(frame.begin() + 64, frame.end()));

  // Without a reader, or with a description cut short, the response is
  // malformed rather than read into the next field.
  const std::int32_t malformed = ECGO_COMMUNITION_ERROR.code;
  proto::PacketBuffer noReader = bodyOf(frame);
  // Without a reader the descriptions cannot be skipped, so the response must be refused with the
  // communication error.
  EXPECT_EQ(errCode(session::read_prepare_response(noReader, false)), malformed);
  Bytes cut = frame;
  // Cutting 3 bytes leaves the array's element description incomplete.
  cut.resize(cut.size() - 3);
  proto::PacketBuffer short_ = bodyOf(cut);
  EXPECT_EQ(errCode(session::read_prepare_response(short_, false, typeDescriptionReader("UTF-8"))),
            malformed);
}

// An execution response carries the descriptions between its column
// descriptors and its rows.
TEST(TypeDescription, ExecutionResultColumnsCarryTheirs) {
  session::ExecResponse resp;
  resp.retSqlType = session::kSqlSelect;
  session::ColumnDesc c;
  c.colType = CLASS;
  // typeDescription holds the received description's raw bytes in a string. Each objectDesc() call
  // builds identical bytes, so the data and size calls agree.
  c.typeDescription.assign(reinterpret_cast<const char*>(objectDesc().data()), objectDesc().size());
  resp.columns.push_back(c);
  // A struct value like the one in StructMembersMustMatchTheType, with a total of 15 = 1 + 4 + 8 +
  // 2 that counts two trailing zero bytes.
  const Bytes member = B().u8(0).i32(15).u8(0).u8(1).u16(4).i32(11).u8(0).u8(0).b;
  resp.rows.push_back({std::string(8, '\0'), std::string(member.begin(), member.end())});
  proto::PacketBuffer buf;
  session::write_exec_response(buf, session::CMD_EXECUTE, 1, resp);
  buf.setOffset(64);
  std::vector<session::ColumnDesc> columns;
  session::ExecContext ctx;
  ctx.columns = &columns;
  ctx.read_type_description = typeDescriptionReader("UTF-8");
  session::SessionChanges changes;
  // read_exec_response fills the vector that ctx.columns points to and attaches each description
  // with the reader in ctx.
  auto info = session::read_exec_response(buf, ctx, changes);
  ASSERT_TRUE(info) << info.error().text();
  ASSERT_EQ(columns.size(), 1u);
  ASSERT_TRUE(columns[0].typeDescriptor);
  EXPECT_EQ(columns[0].typeDescriptor->m_name, "P");
  EXPECT_EQ(info->rsDatas.size(), 1u) << "the rows follow the description";
}

// Object-typed bind descriptors carry the packed description and its size
// in place of the precision; an object BLOB carries its type's id.
TEST(TypeDescription, BindDescriptorsCarryThePackedForm) {
  auto obj = unpack(objectDesc());
  ASSERT_TRUE(obj);
  Parameter p;
  p.colType = CLASS;
  p.typeDescriptor = obj;
  auto d = bindDescOf(p, "UTF-8");
  ASSERT_TRUE(d) << d.error().text();
  const Bytes packed = B().i32(CLASS).u16(1).str("P").i32(10).i32(3).b;
  // object_prec is the 15-byte length of the packed form, which the descriptor carries in place of
  // a precision.
  EXPECT_EQ(d->object_prec, 15);
  proto::PacketBuffer buf;
  session::write_bind_desc(buf, *d);
  // The written descriptor is a zero byte, the code, object_prec, a zero, and then the packed
  // description itself.
  EXPECT_EQ(Bytes(buf.bytes().begin(), buf.bytes().end()),
            B().u8(0).i32(CLASS).i32(15).i32(0).bytes(packed).b);

  Parameter blob;
  blob.colType = BLOB;
  blob.scale = 5;
  blob.typeDescriptor = obj;
  // For a BLOB, object_prec is the type's objId 10, and the scale of 5 does not matter.
  EXPECT_EQ(bindDescOf(blob, "UTF-8")->object_prec, 10);

  Parameter bare;
  bare.colType = ARRAY;
  // An ARRAY parameter with no descriptor cannot be packed and gives a conversion error.
  EXPECT_EQ(errCode(bindDescOf(bare, "UTF-8")), ECGO_DATA_CONVERTION_ERROR.code);
}

// A single value for a nested array of bytes becomes one item per byte of
// its text; an integer is written in base 2 first.
TEST(ObjectValue, SingleValueForAnArrayOfBytes) {
  testing::Session utf8("UTF-8");
  // An ARRAY whose element is BINARY with precision 1, written out inline because arrayDesc always
  // uses INT elements.
  auto bits = unpack(B().i32(ARRAY)
                         .u16(1)
                         .str("A")
                         .i32(1)
                         .i32(2)
                         .i32(11)
                         .i32(3)
                         .i32(0)
                         .bytes(B().i32(BINARY).i32(1).i32(0).b)
                         .b);
  ASSERT_TRUE(bits);
  // 5 is 101 in base 2, and each digit becomes one item holding that character's code.
  auto five = makeupObjToArr(sqldb::Value(std::int64_t{5}), *bits, utf8.settings);
  ASSERT_TRUE(five) << five.error().text();
  EXPECT_EQ(*five,
            (std::vector<sqldb::Value>{std::int64_t{'1'}, std::int64_t{'0'}, std::int64_t{'1'}}));
  auto negative = makeupObjToArr(sqldb::Value(std::int64_t{-2}), *bits, utf8.settings);
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->size(), 3u);  // "-10"
  // A non-integer number has no base-2 text here and is refused.
  EXPECT_EQ(errCode(makeupObjToArr(sqldb::Value(2.5), *bits, utf8.settings)),
            ECGO_DATA_CONVERTION_ERROR.code);
  auto ints = unpack(arrayDesc(ARRAY, 0));
  ASSERT_TRUE(ints);
  // A single value is only spread for byte elements, so an array of INT refuses it.
  EXPECT_EQ(errCode(makeupObjToArr(sqldb::Value(std::int64_t{5}), *ints, utf8.settings)),
            ECGO_DATA_CONVERTION_ERROR.code);
}

}  // namespace
}  // namespace dm::types
