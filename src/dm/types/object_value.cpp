/*
 * Converts database object values (arrays, static arrays, collections, class objects and records)
 * between the application's DmArray and DmStruct values and their wire bytes. On the way out,
 * createByArrayDescriptor and createByStructDescriptor turn raw application values into TypeData
 * members through toMember. typeDataToBytes then writes each member behind a two-byte header, and
 * the array, collection, object and record forms wrap the members in length fields that are
 * patched once the members are written. On the way in, a Reader walks the bytes with bounds
 * checks, composite dispatches on the type code, readMember reads one member, and Nest bounds the
 * recursion depth. Values sent as BLOBs carry a marker and the type's check descriptor ahead of
 * the value, and objBlobToBytes verifies both against the expected type.
 */
#include "dm/types/object_value.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/types/dm_lob.h"
#include "dm/types/lob_value.h"
#include "dm/types/off_row_binder.h"
#include "dm/types/read_value.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"
#include "sqldb/convert.h"

namespace dm::types {

namespace {

// Builds the value inside the result: moving a finished variant into it
// trips GCC's uninitialised-use analysis under the sanitizers.
template <typename T>
sqldb::Result<sqldb::Value> customValue(std::shared_ptr<T> v) {
  // Converts the shared_ptr<T> to shared_ptr<const CustomValue> while constructing that
  // alternative in place inside the result.
  return sqldb::Result<sqldb::Value>(
      std::in_place, std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>, std::move(v));
}

using proto::codec::append;
using proto::codec::load;

// A two-byte length equal to this marks a scalar member without value. typeDataToBytes refuses
// scalar buffers of this size or more, so a real length never reads back as this marker.
constexpr std::uint16_t kNullScalar = 0xFFFE;

// malformed is used where bytes break the expected layout, convertion where a value is of the
// wrong kind for its type.
sqldb::Error malformed(std::string what) { return raise(ECGO_MSG_CHECK_ERROR, "\t" + what); }
sqldb::Error convertion(std::string what) { return raise(ECGO_DATA_CONVERTION_ERROR, "\t" + what); }

// The node's own server encoding wins, and an empty one falls back to the session charset. The
// returned view points into the node or the settings, so it must not outlive them.
std::string_view encodingOf(const TypeDescriptor& node, const ValueSettings& s) {
  return node.m_serverEncoding.empty() ? s.sessionCharset()
                                       : std::string_view(node.m_serverEncoding);
}

// Values keep the type tree they were built with alive.
std::shared_ptr<const TypeDescriptor> share(const TypeDescriptor& node) {
  // When the node is already owned by a shared_ptr, that ownership is reused so the whole tree it
  // belongs to stays alive. Otherwise the node is copied into new shared storage.
  if (auto p = node.weak_from_this().lock()) return p;
  return std::make_shared<const TypeDescriptor>(node);
}

// Overwrites four bytes at `at` to patch a length placeholder once its size is known, so `out`
// must already extend past at + 4.
void putAt(proto::Bytes& out, std::size_t at, std::int32_t v) {
  proto::codec::store<std::int32_t>(out.data() + at, v);
}

// ---- encoding ----

sqldb::Result<void> arrayForm(const DmArray& a, const TypeDescriptor& node, const ValueSettings& s,
                              proto::Bytes& out);
sqldb::Result<void> sarrayForm(const DmArray& a, const TypeDescriptor& node, const ValueSettings& s,
                               proto::Bytes& out);
sqldb::Result<void> objectForm(const DmStruct& o, const TypeDescriptor& node,
                               const ValueSettings& s, proto::Bytes& out);
sqldb::Result<void> recordForm(const DmStruct& o, const TypeDescriptor& node,
                               const ValueSettings& s, proto::Bytes& out);

// Each form calls this before appending anything, so a missing element type fails without leaving
// partial bytes from that form.
sqldb::Result<const TypeDescriptor*> elementOf(const TypeDescriptor& node) {
  if (!node.m_arrObj) return sqldb::fail(raise(ECGO_INVALID_ARRAY_LEN, "\tno element type"));
  return node.m_arrObj.get();
}

// Encodes every member against the same element node, in order, and stops at the first failure,
// leaving whatever was already appended in `out`.
sqldb::Result<void> items(const std::vector<TypeData>& members, const TypeDescriptor& elem,
                          const ValueSettings& s, proto::Bytes& out) {
  for (const auto& m : members) SQLDB_RETURN_IF_ERROR(typeDataToBytes(m, elem, s, out));
  return sqldb::ok();
}

// The layout is a zero marker byte, a four-byte length, a two-byte collection kind, a two-byte
// element code, a four-byte count and then the members. bytesToObj reads it back in that order.
// For example, an empty collection is 1 + 4 + 2 + 2 + 4 = 13 bytes.
sqldb::Result<void> collectionForm(const DmArray& a, const TypeDescriptor& node,
                                   const ValueSettings& s, proto::Bytes& out) {
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  const std::size_t start = out.size();
  append<std::uint8_t>(out, 0);
  append<std::int32_t>(out, 0);
  append<std::uint16_t>(out, static_cast<std::uint16_t>(node.m_cltnType));
  append<std::uint16_t>(out, static_cast<std::uint16_t>(elem->code()));
  append<std::int32_t>(out, static_cast<std::int32_t>(a.m_arrData.size()));
  SQLDB_RETURN_IF_ERROR(items(a.m_arrData, *elem, s, out));
  // The length counts from the marker byte, but it is stored just after that byte, hence start +
  // 1.
  putAt(out, start + 1, static_cast<std::int32_t>(out.size() - start));
  return sqldb::ok();
}

// Non-collection layout: a four-byte length, the item count, a zero item size, the object count,
// the string count, the offsets, then the members. bytesToArray reads back m_objCount + m_strCount
// offsets, so m_objStrOffs must hold that many entries for the members to be found where they were
// written. An empty array with no offsets is 20 bytes.
sqldb::Result<void> arrayForm(const DmArray& a, const TypeDescriptor& node, const ValueSettings& s,
                              proto::Bytes& out) {
  if (node.isCollection()) return collectionForm(a, node, s, out);
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  const std::size_t start = out.size();
  append<std::int32_t>(out, 0);
  append<std::int32_t>(out, static_cast<std::int32_t>(a.m_arrData.size()));
  append<std::int32_t>(out, 0);
  append<std::int32_t>(out, a.m_objCount);
  append<std::int32_t>(out, a.m_strCount);
  for (std::int32_t off : a.m_objStrOffs) append<std::int32_t>(out, off);
  SQLDB_RETURN_IF_ERROR(items(a.m_arrData, *elem, s, out));
  // The length includes its own four bytes, so it counts from start.
  putAt(out, start, static_cast<std::int32_t>(out.size() - start));
  return sqldb::ok();
}

// The count field is the capacity, so readers take that many members: the
// items given are padded with members without value up to it.
sqldb::Result<void> sarrayForm(const DmArray& a, const TypeDescriptor& node, const ValueSettings& s,
                               proto::Bytes& out) {
  // The layout is a length, the capacity, the given members and then padding up to the capacity.
  if (node.isCollection()) return collectionForm(a, node, s, out);
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  // Refused before anything is appended, so the padding count below cannot go negative.
  if (a.m_arrData.size() > static_cast<std::size_t>(node.m_length)) {
    return sqldb::fail(
        raise(ECGO_INVALID_ARRAY_LEN,
              fmt::format("\t{} items for a capacity of {}", a.m_arrData.size(), node.m_length)));
  }
  const std::size_t start = out.size();
  append<std::int32_t>(out, 0);
  append<std::int32_t>(out, node.m_length);
  SQLDB_RETURN_IF_ERROR(items(a.m_arrData, *elem, s, out));
  // Each pad is a member header with a zero value flag, which readMember reads back as a member
  // without value. For example, a capacity of 5 with 3 items appends 2 pads of 2 bytes.
  for (std::size_t i = a.m_arrData.size(); i < static_cast<std::size_t>(node.m_length); ++i) {
    append<std::uint8_t>(out, 0);
    append<std::uint8_t>(out, 0);
  }
  putAt(out, start, static_cast<std::int32_t>(out.size() - start));
  return sqldb::ok();
}

// Collections and attribute counts that differ from the field count are refused. Otherwise each
// attribute is encoded against its own field node, in field order.
sqldb::Result<void> attributes(const DmStruct& o, const TypeDescriptor& node,
                               const ValueSettings& s, proto::Bytes& out) {
  if (node.isCollection() || o.m_attribs.size() != node.m_fieldsObj.size()) {
    return sqldb::fail(
        raise(ECGO_STRUCT_MEM_NOT_MATCH, fmt::format("\t{} attributes for a type of {}",
                                                     o.m_attribs.size(), node.m_fieldsObj.size())));
  }
  for (std::size_t i = 0; i < o.m_attribs.size(); ++i)
    SQLDB_RETURN_IF_ERROR(typeDataToBytes(o.m_attribs[i], *node.m_fieldsObj[i], s, out));
  return sqldb::ok();
}

// The layout is a zero marker byte, a four-byte length and the attributes. The length counts from
// the marker, matching the start that bytesToObj records before reading the marker.
sqldb::Result<void> objectForm(const DmStruct& o, const TypeDescriptor& node,
                               const ValueSettings& s, proto::Bytes& out) {
  const std::size_t start = out.size();
  append<std::uint8_t>(out, 0);
  append<std::int32_t>(out, 0);
  SQLDB_RETURN_IF_ERROR(attributes(o, node, s, out));
  putAt(out, start + 1, static_cast<std::int32_t>(out.size() - start));
  return sqldb::ok();
}

// A record has no marker, only a four-byte length counting itself, followed by the attributes.
sqldb::Result<void> recordForm(const DmStruct& o, const TypeDescriptor& node,
                               const ValueSettings& s, proto::Bytes& out) {
  const std::size_t start = out.size();
  append<std::int32_t>(out, 0);
  SQLDB_RETURN_IF_ERROR(attributes(o, node, s, out));
  putAt(out, start, static_cast<std::int32_t>(out.size() - start));
  return sqldb::ok();
}

// A four-byte length followed by the bytes. Readers take the length through count with a one-byte
// unit.
void appendSized(proto::Bytes& out, proto::ByteView bytes) {
  append<std::int32_t>(out, static_cast<std::int32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The BLOB form is the four-byte marker, the type's check descriptor with its length, and then the
// value. objBlobToBytes checks exactly these parts.
sqldb::Result<proto::Bytes> blobForm(const TypeDescriptor& node, proto::Bytes value) {
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes chk, node.getClassDescChkInfo());
  proto::Bytes out(kObjBlobMarker, kObjBlobMarker + 4);
  appendSized(out, chk);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// The BLOB form goes like any BLOB argument: inline when small, else streamed.
sqldb::Result<Written> asBlob(proto::Bytes form, const ValueSettings& s, proto::Bytes& out) {
  SQLDB_ASSIGN_OR_RETURN(auto binder, OffRowBinder::newOffRowBytesBinder(
                                          std::move(form), std::string(s.sessionCharset())));
  // When the binder goes off-row, `out` is left untouched and the binder travels with the result.
  // Otherwise the whole form is read back into `out` for inline sending.
  if (binder->offRow()) return Written{WireForm::OffRow, std::move(binder)};
  SQLDB_ASSIGN_OR_RETURN(out, binder->readAll());
  return Written{WireForm::Inline, nullptr};
}

// ---- members from application values ----

sqldb::Result<TypeData> toMember(const sqldb::Value& v, const TypeDescriptor& node,
                                 const ValueSettings& s);

// Converts each value against the same node and stops at the first failure.
sqldb::Result<std::vector<TypeData>> toMembers(const std::vector<sqldb::Value>& values,
                                               const TypeDescriptor& node, const ValueSettings& s) {
  std::vector<TypeData> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    SQLDB_ASSIGN_OR_RETURN(TypeData m, toMember(v, node, s));
    out.push_back(std::move(m));
  }
  return out;
}

// Cases are tried in order: null input, a DmArray, a DmStruct, a bare value for an array, other
// composites (refused), BLOB and CLOB, and finally scalars through writeValue.
sqldb::Result<TypeData> toMember(const sqldb::Value& v, const TypeDescriptor& node,
                                 const ValueSettings& s) {
  TypeData m;
  // A null input gives a default-constructed member.
  if (sqldb::is_null(v)) return m;
  const std::int32_t code = node.code();
  if (const auto* a = sqldb::custom_as<DmArray>(v)) {
    // A collection class takes a DmArray too, hence CLASS alongside the two array codes.
    if (code != ARRAY && code != SARRAY && code != CLASS)
      return sqldb::fail(convertion("an array for a member of type " + node.m_name));
    // The caller's array is copied, not changed. It is rebuilt against this node only when it
    // still has raw elements or no descriptor; otherwise its own members and descriptor are kept
    // as they are.
    auto built = std::make_shared<DmArray>(*a);
    if (built->elements || !built->m_arrDesc)
      SQLDB_RETURN_IF_ERROR(built->createByArrayDescriptor(share(node), s));
    m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(std::move(built));
    return m;
  }
  if (const auto* o = sqldb::custom_as<DmStruct>(v)) {
    if (code != CLASS && code != RECORD)
      return sqldb::fail(convertion("an object for a member of type " + node.m_name));
    auto built = std::make_shared<DmStruct>(*o);
    if (built->elements || !built->m_strctDesc)
      SQLDB_RETURN_IF_ERROR(built->createByStructDescriptor(share(node), s));
    m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(std::move(built));
    return m;
  }
  // A plain integer or text for an array is spread by makeupObjToArr into one element per encoded
  // byte.
  if ((code == ARRAY || code == SARRAY) && node.m_arrObj) {
    SQLDB_ASSIGN_OR_RETURN(std::vector<sqldb::Value> list, makeupObjToArr(v, node, s));
    auto built = std::make_shared<DmArray>();
    built->elements = std::move(list);
    SQLDB_RETURN_IF_ERROR(built->createByArrayDescriptor(share(node), s));
    m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(std::move(built));
    return m;
  }
  if (node.isComposite())
    return sqldb::fail(
        convertion("a member of type " + node.m_name + " takes a DmArray or DmStruct"));
  // LOB members take raw bytes or text, wrapped as local LOBs, or an existing LOB of the matching
  // kind, which is kept as given.
  switch (code) {
    case BLOB:
      if (const auto* b = std::get_if<sqldb::Bytes>(&v)) {
        m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(DmBlob::newBlobOfLocal(*b));
        return m;
      }
      if (!sqldb::custom_as<DmBlob>(v)) return sqldb::fail(convertion("a BLOB member takes bytes"));
      m.m_dumyData = v;
      return m;
    case CLOB:
      if (const auto* t = std::get_if<std::string>(&v)) {
        m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(DmClob::newClobOfLocal(*t));
        return m;
      }
      if (!sqldb::custom_as<DmClob>(v)) return sqldb::fail(convertion("a CLOB member takes text"));
      m.m_dumyData = v;
      return m;
    default: break;
  }
  // Other scalars are encoded through writeValue with a parameter shaped by the node's code,
  // precision and scale. The encoded bytes land in m_dataBuf for typeDataToBytes, and the
  // application value is kept in m_dumyData.
  Parameter bind;
  InitParameter(bind);
  bind.colType = code;
  bind.prec = node.column.prec;
  bind.scale = node.column.scale;
  SQLDB_ASSIGN_OR_RETURN(Written w, writeValue(bind, v, s, m.m_dataBuf));
  // A null encoding becomes a member without value. An off-row form cannot be nested inside an
  // object value, so it is refused.
  if (w.form == WireForm::Null) return TypeData{};
  if (w.form != WireForm::Inline)
    return sqldb::fail(convertion("a member value too long for its type"));
  m.m_dumyData = v;
  return m;
}

// ---- decoding ----

struct Reader {
  // The bytes being decoded.
  proto::ByteView b;
  const ValueSettings& s;
  // Cursor into b, only moved forward by take.
  std::size_t off = 0;
  // Count of objects read so far, starting at -1, used to range-check object references.
  std::int32_t packid = -1;
  // Current nesting depth, maintained by Nest.
  int depth = 0;

  std::size_t left() const { return b.size() - off; }
  // Refuses any read past the end, so every later load has its bytes.
  sqldb::Result<proto::ByteView> take(std::size_t n, std::string_view what) {
    if (n > left())
      return sqldb::fail(malformed(fmt::format("{} of {} bytes, {} left", what, n, left())));
    proto::ByteView v = b.subspan(off, n);
    off += n;
    return v;
  }
  template <typename T>
  sqldb::Result<T> get(std::string_view what) {
    // Reads sizeof(T) bytes in the codec's byte order.
    SQLDB_ASSIGN_OR_RETURN(proto::ByteView v, take(sizeof(T), what));
    return load<T>(v.data());
  }
  // A count or length read from the value: never beyond what came, each
  // unit taking at least `unit` bytes.
  sqldb::Result<std::int32_t> count(std::string_view what, std::size_t unit) {
    // Bounds the count by the bytes left. For example, with unit 2 and 10 bytes left, at most 5 is
    // accepted. Since every member takes at least a two-byte header, this also bounds the reserve
    // in readItems.
    SQLDB_ASSIGN_OR_RETURN(std::int32_t n, get<std::int32_t>(what));
    if (n < 0 || static_cast<std::size_t>(n) > left() / unit)
      return sqldb::fail(malformed(fmt::format("{} {} with {} bytes left", what, n, left())));
    return n;
  }
  // A form's total length, counted from `start`: it must lie inside the value.
  sqldb::Result<void> total(std::size_t start, std::string_view what) {
    // Only the bound is checked, and the cursor stays where it is. Reading continues member by
    // member, not by this length.
    SQLDB_ASSIGN_OR_RETURN(std::int32_t n, get<std::int32_t>(what));
    if (n < 0 || static_cast<std::size_t>(n) > b.size() - start)
      return sqldb::fail(malformed(fmt::format("{} length {}", what, n)));
    return sqldb::ok();
  }
};

sqldb::Result<TypeData> readMember(Reader& r, const TypeDescriptor& node);

// Counts depth for the scope of one composite. The destructor undoes the increment even on early
// returns, and check refuses nesting deeper than kMaxTypeDepth so hostile bytes cannot recurse
// without limit.
struct Nest {
  explicit Nest(Reader& r) : r_(r) { ++r_.depth; }
  ~Nest() { --r_.depth; }
  sqldb::Result<void> check() const {
    if (r_.depth > kMaxTypeDepth) return sqldb::fail(malformed("object value nested too deep"));
    return sqldb::ok();
  }
  Reader& r_;
};

// n comes from count, so the reserve stays within the bytes left.
sqldb::Result<std::vector<TypeData>> readItems(Reader& r, std::int32_t n,
                                               const TypeDescriptor& elem) {
  std::vector<TypeData> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    SQLDB_ASSIGN_OR_RETURN(TypeData m, readMember(r, elem));
    out.push_back(std::move(m));
  }
  return out;
}

// The item count follows the members actually read, and the array is marked valid.
std::shared_ptr<DmArray> newArray(const TypeDescriptor& node, std::vector<TypeData> items) {
  auto a = std::make_shared<DmArray>();
  a->m_arrDesc = share(node);
  a->m_itemCount = static_cast<std::int32_t>(items.size());
  a->m_arrData = std::move(items);
  a->Valid = true;
  return a;
}

// Reads back the arrayForm layout. The item size is kept as read, even though arrayForm always
// writes zero.
sqldb::Result<sqldb::Value> bytesToArray(Reader& r, const TypeDescriptor& node) {
  Nest nest(r);
  SQLDB_RETURN_IF_ERROR(nest.check());
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  const std::size_t start = r.off;
  SQLDB_RETURN_IF_ERROR(r.total(start, "array"));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, r.count("array item count", 2));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t itemSize, r.get<std::int32_t>("array item size"));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t objs, r.count("array object count", 4));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t strs, r.count("array string count", 4));
  // Each count was bounded on its own, but their sum must fit as well. For example, with 40 bytes
  // left there may be at most 10 offsets in total.
  if (static_cast<std::size_t>(objs) + static_cast<std::size_t>(strs) > r.left() / 4)
    return sqldb::fail(malformed("array offsets beyond the value"));
  std::vector<std::int32_t> offs;
  for (std::int32_t i = 0; i < objs + strs; ++i) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t o, r.get<std::int32_t>("array offset"));
    offs.push_back(o);
  }
  SQLDB_ASSIGN_OR_RETURN(auto members, readItems(r, n, *elem));
  auto a = newArray(node, std::move(members));
  a->m_itemSize = itemSize;
  a->m_objCount = objs;
  a->m_strCount = strs;
  a->m_objStrOffs = std::move(offs);
  return customValue(std::move(a));
}

// The count is the capacity, so the padded members come back as members without value and the
// array's length equals the capacity.
sqldb::Result<sqldb::Value> bytesToSArray(Reader& r, const TypeDescriptor& node) {
  Nest nest(r);
  SQLDB_RETURN_IF_ERROR(nest.check());
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  SQLDB_RETURN_IF_ERROR(r.total(r.off, "static array"));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, r.count("static array count", 2));
  SQLDB_ASSIGN_OR_RETURN(auto members, readItems(r, n, *elem));
  return customValue(newArray(node, std::move(members)));
}

// Reads one member per field, in field order, each against that field's node.
sqldb::Result<sqldb::Value> attributesOf(Reader& r, const TypeDescriptor& node) {
  auto o = std::make_shared<DmStruct>();
  o->m_strctDesc = share(node);
  o->Valid = true;
  for (const auto& f : node.m_fieldsObj) {
    SQLDB_ASSIGN_OR_RETURN(TypeData m, readMember(r, *f));
    o->m_attribs.push_back(std::move(m));
  }
  return customValue(std::move(o));
}

// A record is a length followed by its attributes, with no marker byte.
sqldb::Result<sqldb::Value> bytesToRecord(Reader& r, const TypeDescriptor& node) {
  Nest nest(r);
  SQLDB_RETURN_IF_ERROR(nest.check());
  SQLDB_RETURN_IF_ERROR(r.total(r.off, "record"));
  return attributesOf(r, node);
}

// Reads back the objectForm and collectionForm layouts. A marker of 1 means a reference to an
// earlier object by index, which is range-checked against packid and then refused in every case.
sqldb::Result<sqldb::Value> bytesToObj(Reader& r, const TypeDescriptor& node) {
  Nest nest(r);
  SQLDB_RETURN_IF_ERROR(nest.check());
  const std::size_t start = r.off;
  SQLDB_ASSIGN_OR_RETURN(std::uint8_t marker, r.get<std::uint8_t>("object marker"));
  if (marker == 1) {
    SQLDB_ASSIGN_OR_RETURN(std::int32_t index, r.get<std::int32_t>("object reference"));
    if (index < 0 || index > r.packid)
      return sqldb::fail(convertion(fmt::format("object reference {}", index)));
    // What a reference stands for is not defined: refuse it rather than
    // guess at the bytes that follow.
    return sqldb::fail(raise(ECGO_UNSUPPORTED_TYPE, "\tobject references"));
  }
  SQLDB_RETURN_IF_ERROR(r.total(start, "object"));
  // Counts this object so that later references may name it.
  ++r.packid;
  if (!node.isCollection()) return attributesOf(r, node);
  // Kind 3 is refused. Kinds other than 1 and 2 give a Null value without reading the rest of the
  // collection's bytes.
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t kind, r.get<std::uint16_t>("collection kind"));
  if (kind == 3) return sqldb::fail(raise(ECGO_UNSUPPORTED_TYPE, "\tcollection of kind 3"));
  if (kind != 1 && kind != 2)
    return sqldb::Result<sqldb::Value>(std::in_place, std::in_place_type<sqldb::Null>);
  SQLDB_ASSIGN_OR_RETURN(const TypeDescriptor* elem, elementOf(node));
  // The element code is read and dropped, because the node's element type is used instead.
  SQLDB_RETURN_IF_ERROR(r.get<std::uint16_t>("collection element code"));
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, r.count("collection item count", 2));
  SQLDB_ASSIGN_OR_RETURN(auto members, readItems(r, n, *elem));
  return customValue(newArray(node, std::move(members)));
}

// Any code other than the three named is decoded as a class object. Both callers only pass
// composite nodes.
sqldb::Result<sqldb::Value> composite(Reader& r, const TypeDescriptor& node) {
  switch (node.code()) {
    case ARRAY: return bytesToArray(r, node);
    case SARRAY: return bytesToSArray(r, node);
    case RECORD: return bytesToRecord(r, node);
    default: return bytesToObj(r, node);  // CLASS
  }
}

// The first header byte is ignored. For BOOLEAN, the second byte is the value itself and nothing
// follows. For other types, bit 0 of the second byte flags a value: 00 00 is a member without
// value, 00 01 means a value follows.
sqldb::Result<TypeData> readMember(Reader& r, const TypeDescriptor& node) {
  SQLDB_ASSIGN_OR_RETURN(proto::ByteView head, r.take(2, "member header"));
  TypeData m;
  if (node.code() == BOOLEAN) {
    m.m_dumyData = head[1] != 0;
    m.m_dataBuf = {head[1]};
    return m;
  }
  if ((head[1] & 1) == 0) return m;
  // Kept so that a composite member can retain the exact bytes it spanned.
  const std::size_t from = r.off;
  switch (node.code()) {
    // A four-byte length, bounded by the bytes left, then the content, which is wrapped as a local
    // BLOB.
    case BLOB: {
      SQLDB_ASSIGN_OR_RETURN(std::int32_t n, r.count("BLOB member length", 1));
      SQLDB_ASSIGN_OR_RETURN(proto::ByteView v, r.take(static_cast<std::size_t>(n), "BLOB member"));
      m.m_dataBuf.assign(v.begin(), v.end());
      m.m_dumyData = std::shared_ptr<const sqldb::CustomValue>(DmBlob::newBlobOfLocal(m.m_dataBuf));
      return m;
    }
    // The CLOB text is decoded with the node's encoding, and the raw bytes are kept as well.
    case CLOB: {
      SQLDB_ASSIGN_OR_RETURN(std::int32_t n, r.count("CLOB member length", 1));
      SQLDB_ASSIGN_OR_RETURN(proto::ByteView v, r.take(static_cast<std::size_t>(n), "CLOB member"));
      SQLDB_ASSIGN_OR_RETURN(std::string text,
                             proto::decodeText(v, encodingOf(node, r.s), nullptr));
      m.m_dataBuf.assign(v.begin(), v.end());
      m.m_dumyData =
          std::shared_ptr<const sqldb::CustomValue>(DmClob::newClobOfLocal(std::move(text)));
      return m;
    }
    default: break;
  }
  // Composites decode recursively, and m_dataBuf receives the raw bytes from the header's end to
  // wherever the nested read stopped.
  if (node.isComposite()) {
    SQLDB_ASSIGN_OR_RETURN(m.m_dumyData, composite(r, node));
    m.m_dataBuf.assign(r.b.begin() + static_cast<std::ptrdiff_t>(from),
                       r.b.begin() + static_cast<std::ptrdiff_t>(r.off));
    return m;
  }
  // Scalars carry a two-byte length, where kNullScalar means no value. Otherwise that many bytes
  // are decoded by readValue using the node's column description.
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t n, r.get<std::uint16_t>("member length"));
  if (n == kNullScalar) return TypeData{};
  SQLDB_ASSIGN_OR_RETURN(proto::ByteView v, r.take(n, "member value"));
  m.m_dataBuf.assign(v.begin(), v.end());
  SQLDB_ASSIGN_OR_RETURN(m.m_dumyData, readValue(node.column, v, r.s));
  return m;
}

// NULL for a member without value, single quotes around text, and the library's text form for
// anything else.
std::string memberText(const TypeData& m) {
  if (sqldb::is_null(m.m_dumyData)) return "NULL";
  if (const auto* t = std::get_if<std::string>(&m.m_dumyData)) return "'" + *t + "'";
  return sqldb::value_text(m.m_dumyData);
}

// Members are joined with ", ", so an empty list gives an empty string.
std::string listText(const std::vector<TypeData>& members) {
  std::string out;
  for (const auto& m : members) {
    if (!out.empty()) out += ", ";
    out += memberText(m);
  }
  return out;
}

// The type node a value is encoded with: the bind descriptor's, else the
// value's own.
std::shared_ptr<const TypeDescriptor> nodeFor(const Parameter& bind,
                                              const std::shared_ptr<const TypeDescriptor>& own) {
  // The bind's descriptor, from the server or set by prepareBind, takes precedence over the
  // value's own.
  return bind.typeDescriptor ? bind.typeDescriptor : own;
}

sqldb::Error noDescriptor() {
  return raise(ECGO_INVALID_PARAMETER_VALUE, "\tthe object value has no type description");
}

}  // namespace

// ---- public ----

sqldb::Result<std::vector<sqldb::Value>> makeupObjToArr(const sqldb::Value& v,
                                                        const TypeDescriptor& node,
                                                        const ValueSettings& s) {
  // Only arrays of BIT, BINARY or VARBINARY accept a single value. A node without an element type
  // yields code 0 and is refused.
  const std::int32_t element = node.m_arrObj ? node.m_arrObj->code() : 0;
  if (element != BIT && element != BINARY && element != VARBINARY)
    return sqldb::fail(
        convertion("a single value for an array of type code " + std::to_string(element)));
  std::string text;
  // An integer becomes its binary digits: 6 gives "110" and -5 gives "-101". Taking the magnitude
  // in unsigned arithmetic keeps the most negative int64 from overflowing.
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    const bool negative = *n < 0;
    auto magnitude = negative ? 0 - static_cast<std::uint64_t>(*n) : static_cast<std::uint64_t>(*n);
    do {
      text.insert(text.begin(), static_cast<char>('0' + (magnitude & 1)));
      magnitude >>= 1;
    } while (magnitude != 0);
    if (negative) text.insert(text.begin(), '-');
  } else if (const auto* t = std::get_if<std::string>(&v)) {
    text = *t;
  } else {
    return sqldb::fail(convertion("a value that is neither an integer nor a text for an array"));
  }
  // Each encoded byte becomes one integer element. For example, "110" in a one-byte-per-character
  // encoding gives three elements.
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes bytes, proto::encodeText(text, encodingOf(node, s), nullptr));
  std::size_t count = bytes.size();
  // A static array takes exactly its capacity. Longer text is cut to the capacity, so "110" with a
  // capacity of 2 keeps the first two bytes.
  if (node.code() == SARRAY) {
    // A static array holds its capacity; a text shorter than that has no
    // bytes to fill it with.
    if (static_cast<std::size_t>(node.m_length) > bytes.size())
      return sqldb::fail(convertion("a text of " + std::to_string(bytes.size()) +
                                    " bytes for a static array of " +
                                    std::to_string(node.m_length)));
    count = static_cast<std::size_t>(node.m_length);
  }
  std::vector<sqldb::Value> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.emplace_back(std::int64_t{bytes[i]});
  return list;
}

// Every member starts with a zero byte and then a flag byte. BOOLEAN puts its value byte in the
// flag's place instead, taken from m_dataBuf[0] or 0, so a BOOLEAN without value reads back as
// false.
sqldb::Result<void> typeDataToBytes(const TypeData& m, const TypeDescriptor& node,
                                    const ValueSettings& s, proto::Bytes& out) {
  const bool has = !sqldb::is_null(m.m_dumyData);
  if (node.code() == BOOLEAN) {
    append<std::uint8_t>(out, 0);
    append<std::uint8_t>(out, has && !m.m_dataBuf.empty() ? m.m_dataBuf[0] : 0);
    return sqldb::ok();
  }
  append<std::uint8_t>(out, 0);
  append<std::uint8_t>(out, has ? 1 : 0);
  if (!has) return sqldb::ok();
  const sqldb::Value& v = m.m_dumyData;
  switch (node.code()) {
    // The whole BLOB content is read from position 1, and its length is cast to 32 bits for both
    // getBytes and the length field.
    case BLOB: {
      const auto* b = sqldb::custom_as<DmBlob>(v);
      if (!b) return sqldb::fail(convertion("a BLOB member that is not a DmBlob"));
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, b->GetLength());
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes content, b->getBytes(1, static_cast<std::int32_t>(n)));
      appendSized(out, content);
      return sqldb::ok();
    }
    // The CLOB is re-encoded in the node's encoding, so the length written is in bytes, not
    // characters.
    case CLOB: {
      const auto* c = sqldb::custom_as<DmClob>(v);
      if (!c) return sqldb::fail(convertion("a CLOB member that is not a DmClob"));
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, c->GetLength());
      SQLDB_ASSIGN_OR_RETURN(std::string text, c->getSubString(1, static_cast<std::int32_t>(n)));
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes enc,
                             proto::encodeText(text, encodingOf(node, s), nullptr));
      appendSized(out, enc);
      return sqldb::ok();
    }
    // RECORD refuses arrays, and the array codes refuse objects. CLASS takes either: a DmArray
    // reaches arrayForm, which switches to collectionForm for collection classes.
    case ARRAY:
    case SARRAY:
    case CLASS:
    case RECORD: {
      if (const auto* a = sqldb::custom_as<DmArray>(v)) {
        if (node.code() == RECORD) return sqldb::fail(convertion("an array for a RECORD member"));
        return node.code() == SARRAY ? sarrayForm(*a, node, s, out) : arrayForm(*a, node, s, out);
      }
      if (const auto* o = sqldb::custom_as<DmStruct>(v)) {
        if (node.code() == ARRAY || node.code() == SARRAY)
          return sqldb::fail(convertion("an object for an array member"));
        return node.code() == RECORD ? recordForm(*o, node, s, out) : objectForm(*o, node, s, out);
      }
      return sqldb::fail(convertion("a composite member that is neither DmArray nor DmStruct"));
    }
    // m_dataBuf holds the bytes toMember encoded or readMember read. Its length must stay below
    // kNullScalar so it cannot be mistaken for a missing value.
    default:
      if (m.m_dataBuf.size() >= kNullScalar)
        return sqldb::fail(
            raise(ECGO_DATA_TOO_LONG, fmt::format("\tmember of {} bytes", m.m_dataBuf.size())));
      append<std::uint16_t>(out, static_cast<std::uint16_t>(m.m_dataBuf.size()));
      out.insert(out.end(), m.m_dataBuf.begin(), m.m_dataBuf.end());
      return sqldb::ok();
  }
}

// The form is chosen from the array's own descriptor, not from any bind.
sqldb::Result<void> arrayToBytes(const DmArray& a, const ValueSettings& s, proto::Bytes& out) {
  if (!a.m_arrDesc) return sqldb::fail(noDescriptor());
  return a.m_arrDesc->code() == SARRAY ? sarrayForm(a, *a.m_arrDesc, s, out)
                                       : arrayForm(a, *a.m_arrDesc, s, out);
}

// The form is chosen from the object's own descriptor.
sqldb::Result<void> structToBytes(const DmStruct& o, const ValueSettings& s, proto::Bytes& out) {
  if (!o.m_strctDesc) return sqldb::fail(noDescriptor());
  return o.m_strctDesc->code() == RECORD ? recordForm(o, *o.m_strctDesc, s, out)
                                         : objectForm(o, *o.m_strctDesc, s, out);
}

// A RECORD descriptor is refused because records take DmStruct, and the array's form is then
// wrapped for sending as a BLOB.
sqldb::Result<proto::Bytes> toBytesFromDmArray(const DmArray& a, const ValueSettings& s) {
  if (!a.m_arrDesc) return sqldb::fail(noDescriptor());
  if (a.m_arrDesc->code() == RECORD) return sqldb::fail(convertion("an array of a RECORD type"));
  proto::Bytes value;
  SQLDB_RETURN_IF_ERROR(arrayToBytes(a, s, value));
  return blobForm(*a.m_arrDesc, std::move(value));
}

// Array codes are refused here, mirroring the RECORD check in toBytesFromDmArray.
sqldb::Result<proto::Bytes> toBytesFromDmStruct(const DmStruct& o, const ValueSettings& s) {
  if (!o.m_strctDesc) return sqldb::fail(noDescriptor());
  const std::int32_t code = o.m_strctDesc->code();
  if (code == ARRAY || code == SARRAY) return sqldb::fail(convertion("an object of an array type"));
  proto::Bytes value;
  SQLDB_RETURN_IF_ERROR(structToBytes(o, s, value));
  return blobForm(*o.m_strctDesc, std::move(value));
}

// Needs at least 8 bytes, the four-byte marker and the four-byte descriptor length. For example,
// 20 bytes with a length of 6 give a check descriptor at bytes 8 to 13 and a value at bytes 14 to
// 19.
sqldb::Result<proto::Bytes> objBlobToBytes(proto::ByteView bytes, const TypeDescriptor& node) {
  auto bad = [](std::string what) {
    return sqldb::fail(raise(ECGO_INVALID_OBJ_BLOB, "\t" + what));
  };
  if (bytes.size() < 8 || !std::equal(kObjBlobMarker, kObjBlobMarker + 4, bytes.begin()))
    return bad("no object BLOB marker");
  const std::int32_t l = load<std::int32_t>(bytes.data() + 4);
  if (l < 0 || static_cast<std::size_t>(l) > bytes.size() - 8)
    return bad(fmt::format("check descriptor of {} bytes", l));
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes chk, node.getClassDescChkInfo());
  const proto::ByteView got = bytes.subspan(8, static_cast<std::size_t>(l));
  // The embedded check descriptor must match the expected type's byte for byte, including its
  // length.
  if (!std::equal(got.begin(), got.end(), chk.begin(), chk.end()))
    return bad("check descriptor of another type");
  return proto::Bytes(bytes.begin() + 8 + l, bytes.end());
}

// Each call starts a fresh Reader at offset 0, with packid -1 and depth 0. Bytes left over after
// the form are not looked at.
sqldb::Result<sqldb::Value> decodeObject(proto::ByteView bytes, const TypeDescriptor& node,
                                         const ValueSettings& s) {
  if (!node.isComposite())
    return sqldb::fail(convertion(fmt::format("type code {} is no object type", node.code())));
  Reader r{bytes, s};
  return composite(r, node);
}

sqldb::Result<sqldb::Value> objBlobToObj(proto::ByteView bytes, const TypeDescriptor& node,
                                         const ValueSettings& s) {
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes value, objBlobToBytes(bytes, node));
  return decodeObject(value, node, s);
}

// A BLOB column's content is fetched first and then unwrapped. ARRAY, CLASS and SARRAY columns
// carry the bare form. Any other code, RECORD included, is refused.
sqldb::Result<sqldb::Value> readComplexType(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& s) {
  if (!col.typeDescriptor)
    return sqldb::fail(raise(ECGO_UNSUPPORTED_TYPE, "\tobject value without its type description"));
  const TypeDescriptor& node = *col.typeDescriptor;
  switch (col.colType) {
    case BLOB: {
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes content, blobContent(col, bytes, s));
      return objBlobToObj(content, node, s);
    }
    case ARRAY:
    case CLASS:
    case SARRAY: return decodeObject(bytes, node, s);
    default:
      return sqldb::fail(convertion(fmt::format("type code {} as an object value", col.colType)));
  }
}

// The BLOB form is checked against the bind's type in every case. A BLOB column then sends the
// whole form, marker included, while other columns send only the value that follows the check
// descriptor.
sqldb::Result<Written> writeObjectBytes(const Parameter& bind, proto::ByteView blobForm,
                                        const ValueSettings& s, proto::Bytes& out) {
  if (!bind.typeDescriptor)
    return sqldb::fail(
        raise(ECGO_UNSUPPORTED_TYPE, "\tobject parameter without its type description"));
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes value, objBlobToBytes(blobForm, *bind.typeDescriptor));
  if (bind.colType == BLOB) return asBlob(proto::Bytes(blobForm.begin(), blobForm.end()), s, out);
  out = std::move(value);
  return Written{WireForm::Inline, nullptr};
}

// Resets every count and member and takes the descriptor. Raw elements, if any, are converted
// against the element node after the static-array capacity check. A failure leaves the array reset
// but marked valid.
sqldb::Result<void> DmArray::createByArrayDescriptor(std::shared_ptr<const TypeDescriptor> desc,
                                                     const ValueSettings& s) {
  if (!desc) return sqldb::fail(raise(ECGO_INVALID_PARAMETER_VALUE));
  m_itemCount = m_itemSize = m_objCount = m_strCount = 0;
  m_objStrOffs.clear();
  m_arrData.clear();
  Valid = true;
  m_arrDesc = desc;
  if (elements) {
    if (!desc->m_arrObj) return sqldb::fail(raise(ECGO_INVALID_ARRAY_LEN, "\tno element type"));
    if (desc->code() == SARRAY && elements->size() > static_cast<std::size_t>(desc->m_length)) {
      return sqldb::fail(raise(
          ECGO_INVALID_ARRAY_LEN,
          fmt::format("\t{} elements for a capacity of {}", elements->size(), desc->m_length)));
    }
    SQLDB_ASSIGN_OR_RETURN(m_arrData, toMembers(*elements, *desc->m_arrObj, s));
  }
  // Without raw elements, the array stays empty here, and encodeTo copies the previous members
  // back.
  m_itemCount = static_cast<std::int32_t>(m_arrData.size());
  return sqldb::ok();
}

// Clears the attributes even before the null check.
sqldb::Result<void> DmStruct::createByStructDescriptor(std::shared_ptr<const TypeDescriptor> desc,
                                                       const ValueSettings& s) {
  m_attribs.clear();
  if (!desc) return sqldb::fail(raise(ECGO_INVALID_PARAMETER_VALUE));
  m_strctDesc = desc;
  Valid = true;
  // Without raw values, each field gets a member without value.
  if (!elements) {
    m_attribs.resize(desc->m_fieldsObj.size());
    return sqldb::ok();
  }
  // A collection has no attributes: its items are built with a DmArray.
  if (desc->isCollection() || elements->size() != desc->m_fieldsObj.size()) {
    return sqldb::fail(raise(ECGO_STRUCT_MEM_NOT_MATCH,
                             fmt::format("\t{} values for {}{}", elements->size(),
                                         desc->isCollection() ? "a collection type, of " : "",
                                         desc->m_fieldsObj.size())));
  }
  for (std::size_t i = 0; i < elements->size(); ++i) {
    SQLDB_ASSIGN_OR_RETURN(TypeData m, toMember((*elements)[i], *desc->m_fieldsObj[i], s));
    m_attribs.push_back(std::move(m));
  }
  return sqldb::ok();
}

// Null when the array is neither valid nor holding raw elements. The work is done on a copy so
// this const value stays as it is.
sqldb::Result<Written> DmArray::encodeTo(const Parameter& bind, const ValueSettings& s,
                                         proto::Bytes& out) const {
  if (!Valid && !elements) return Written{WireForm::Null, nullptr};
  auto node = nodeFor(bind, m_arrDesc);
  if (!node) return sqldb::fail(noDescriptor());
  DmArray built = *this;
  SQLDB_RETURN_IF_ERROR(built.createByArrayDescriptor(node, s));
  // Rebuilding cleared the members, so an array without raw elements gets its existing members
  // back.
  if (!elements) built.m_arrData = m_arrData;
  switch (bind.colType) {
    case BLOB: {
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes form, toBytesFromDmArray(built, s));
      return asBlob(std::move(form), s, out);
    }
    case ARRAY:
    case CLASS:
    // Only these three codes take the bare form.
    case SARRAY: SQLDB_RETURN_IF_ERROR(arrayToBytes(built, s, out)); return Written{};
    default: return sqldb::fail(convertion("an array to a parameter of another type"));
  }
}

// Mirrors DmArray::encodeTo, with CLASS and RECORD as the codes that take the bare form.
sqldb::Result<Written> DmStruct::encodeTo(const Parameter& bind, const ValueSettings& s,
                                          proto::Bytes& out) const {
  if (!Valid && !elements) return Written{WireForm::Null, nullptr};
  auto node = nodeFor(bind, m_strctDesc);
  if (!node) return sqldb::fail(noDescriptor());
  DmStruct built = *this;
  SQLDB_RETURN_IF_ERROR(built.createByStructDescriptor(node, s));
  if (!elements) built.m_attribs = m_attribs;
  switch (bind.colType) {
    case BLOB: {
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes form, toBytesFromDmStruct(built, s));
      return asBlob(std::move(form), s, out);
    }
    case CLASS:
    case RECORD: SQLDB_RETURN_IF_ERROR(structToBytes(built, s, out)); return Written{};
    default: return sqldb::fail(convertion("an object to a parameter of another type"));
  }
}

namespace {

// A parameter the server did not describe takes the value's own type, with
// its code (an array may be a static one, an object a record).
void takeOwnType(Parameter& bind, const std::shared_ptr<const TypeDescriptor>& own) {
  // Leaves a server-described parameter alone. Otherwise the value's own descriptor and code are
  // taken, so a static array or record keeps its exact form.
  if (bind.typeDescriptor || !own) return;
  bind.typeDescriptor = own;
  bind.colType = own->code();
}

}  // namespace

// Called on a parameter before encoding, so that encodeTo finds a descriptor and column type.
void DmArray::prepareBind(Parameter& bind) const { takeOwnType(bind, m_arrDesc); }

void DmStruct::prepareBind(Parameter& bind) const { takeOwnType(bind, m_strctDesc); }

// Shows the members currently held. Raw elements that have not yet been built into members do not
// appear.
std::string DmArray::to_string() const { return "[" + listText(m_arrData) + "]"; }

std::string DmStruct::to_string() const {
  // The descriptor's name when there is one, else typeName.
  const std::string name = m_strctDesc ? m_strctDesc->m_name : typeName;
  return name + "(" + listText(m_attribs) + ")";
}

}  // namespace dm::types
