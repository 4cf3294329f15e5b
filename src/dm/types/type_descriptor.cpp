/*
 * Reads and writes the binary description of a column or parameter type: scalar codes carry
 * precision and scale, while object codes (ARRAY, SARRAY, RECORD, CLASS) carry a name, ids and
 * nested element or attribute descriptors. unpack parses a tree recursively through child, with
 * depth limited by kMaxTypeDepth. pack and getClassDescChkInfo walk the same tree back out, one
 * into the wire layout and one into a compact check form that is cached in m_descBuf after the
 * first success. unpackTypeDescriptor is the entry point for a standalone byte string and records
 * the server encoding on the root only.
 */
#include "dm/types/type_descriptor.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/types/type_code.h"

namespace dm::types {

namespace {

using proto::codec::append;

// All descriptor parse and size errors share ECGO_MSG_CHECK_ERROR, with the detail after a tab,
// like the other raised messages.
sqldb::Error malformed(std::string what) { return raise(ECGO_MSG_CHECK_ERROR, "\t" + what); }

// The name is prefixed by a signed 16-bit length, so a length of 0x8000 or more reads as negative
// and is rejected before any bytes are taken.
sqldb::Result<std::string> readName(proto::PacketBuffer& buf, std::string_view encoding) {
  SQLDB_ASSIGN_OR_RETURN(std::int16_t n, buf.readInt16("type name length"));
  if (n < 0) return sqldb::fail(malformed(fmt::format("type name length {}", n)));
  SQLDB_ASSIGN_OR_RETURN(proto::ByteView bytes,
                         buf.readView(static_cast<std::size_t>(n), "type name"));
  return proto::decodeText(bytes, encoding, nullptr);
}

// The 65535-byte cap matches the 16-bit length that pack writes ahead of the name bytes; the check
// applies to the encoded size, not the UTF-8 size.
sqldb::Result<proto::Bytes> nameBytes(const std::string& name, std::string_view encoding) {
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes b, proto::encodeText(name, encoding, nullptr));
  if (b.size() > 0xFFFF) return sqldb::fail(malformed("type name longer than 65535 bytes"));
  return b;
}

// Each nested descriptor is parsed one level deeper, so the depth check at the top of unpack
// bounds the recursion of a hostile or cyclic-looking stream.
sqldb::Result<std::shared_ptr<TypeDescriptor>> child(proto::PacketBuffer& buf,
                                                     std::string_view encoding, int depth) {
  auto node = std::make_shared<TypeDescriptor>();
  SQLDB_RETURN_IF_ERROR(node->unpack(buf, encoding, depth + 1));
  return node;
}

// Kind 3 collections are refused both while parsing and while building the check form.
sqldb::Error kind3() { return raise(ECGO_UNSUPPORTED_TYPE, "\tcollection of kind 3"); }

}  // namespace

// Only the Object family has the name, ids and children; every other code is fully described by
// colType, prec and scale.
bool TypeDescriptor::isComposite() const { return familyOf(column.colType) == Family::Object; }

// Fields are consumed in a fixed order: code, then either prec and scale, or name, schema,
// package, object id and version followed by code-specific data. A failure partway leaves the
// fields read so far set on this node.
sqldb::Result<void> TypeDescriptor::unpack(proto::PacketBuffer& buf, std::string_view encoding,
                                           int depth) {
  if (depth > kMaxTypeDepth) return sqldb::fail(malformed("type description nested too deep"));
  SQLDB_ASSIGN_OR_RETURN(column.colType, buf.readInt32("type code"));
  const std::int32_t code = column.colType;
  if (familyOf(code) != Family::Object) {
    SQLDB_ASSIGN_OR_RETURN(column.prec, buf.readInt32("type precision"));
    SQLDB_ASSIGN_OR_RETURN(column.scale, buf.readInt32("type scale"));
    return sqldb::ok();
  }
  SQLDB_ASSIGN_OR_RETURN(m_name, readName(buf, encoding));
  SQLDB_ASSIGN_OR_RETURN(m_schId, buf.readInt32("schema id"));
  SQLDB_ASSIGN_OR_RETURN(m_packId, buf.readInt32("package id"));
  SQLDB_ASSIGN_OR_RETURN(m_objId, buf.readInt32("object id"));
  SQLDB_ASSIGN_OR_RETURN(m_objVersion, buf.readInt32("object version"));
  auto attributes = [&]() -> sqldb::Result<void> {
    // For example, 100 attributes with 600 bytes left gives 600 / 12 = 50 < 100 and fails. Twelve
    // is the smallest child: a scalar's code, precision and scale.
    SQLDB_ASSIGN_OR_RETURN(std::uint16_t n, buf.readUint16("attribute count"));
    // Every attribute takes at least 12 bytes: a count beyond what came is
    // a lie, not a reason to allocate.
    if (n > buf.remaining() / 12)
      return sqldb::fail(malformed(fmt::format("{} attributes in {} bytes", n, buf.remaining())));
    // m_size keeps the declared count. The children are rebuilt from empty so that a node unpacked
    // twice does not collect old attributes.
    m_size = n;
    m_fieldsObj.clear();
    for (std::uint16_t i = 0; i < n; ++i) {
      SQLDB_ASSIGN_OR_RETURN(auto a, child(buf, encoding, depth));
      m_fieldsObj.push_back(std::move(a));
    }
    return sqldb::ok();
  };
  switch (code) {
    case ARRAY:
    case SARRAY: {
      SQLDB_ASSIGN_OR_RETURN(m_length, buf.readInt32("array length"));
      // The length is read for both array codes to stay aligned with the stream, but only SARRAY
      // keeps it; ARRAY always ends up with length 0.
      if (code == ARRAY) m_length = 0;
      if (m_length < 0) return sqldb::fail(malformed(fmt::format("array length {}", m_length)));
      SQLDB_ASSIGN_OR_RETURN(m_arrObj, child(buf, encoding, depth));
      return sqldb::ok();
    }
    case RECORD: return attributes();
    default: break;  // CLASS
  }
  // A CLASS whose object id is not the collection marker is an ordinary class and carries
  // attributes like a RECORD.
  if (m_objId != kCollectionObjId) return attributes();
  SQLDB_ASSIGN_OR_RETURN(m_outerId, buf.readInt32("outer id"));
  SQLDB_ASSIGN_OR_RETURN(m_outerVer, buf.readInt32("outer version"));
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t sub, buf.readUint16("sub id"));
  SQLDB_ASSIGN_OR_RETURN(std::uint16_t kind, buf.readUint16("collection kind"));
  m_subId = sub;
  m_cltnType = kind;
  if (kind == 3) return sqldb::fail(kind3());
  // Kinds other than 1, 2 and 3 carry nothing after the kind field, leaving m_maxCnt and m_arrObj
  // unset.
  if (kind == 1 || kind == 2) {
    SQLDB_ASSIGN_OR_RETURN(m_maxCnt, buf.readInt32("collection maximum"));
    SQLDB_ASSIGN_OR_RETURN(m_arrObj, child(buf, encoding, depth));
  }
  return sqldb::ok();
}

sqldb::Result<void> TypeDescriptor::pack(proto::PacketBuffer& buf,
                                         std::string_view encoding) const {
  // The code is written first for every node; the rest depends on isComposite, mirroring unpack's
  // branch.
  buf.writeInt32(column.colType);
  if (!isComposite()) {
    buf.writeInt32(column.prec);
    buf.writeInt32(column.scale);
    return sqldb::ok();
  }
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes name, nameBytes(m_name, encoding));
  buf.writeUint16(static_cast<std::uint16_t>(name.size()));
  buf.writeBytes(name);
  buf.writeInt32(m_objId);
  buf.writeInt32(m_objVersion);
  switch (column.colType) {
    case ARRAY:
    case SARRAY:
      buf.writeInt32(m_length);
      if (!m_arrObj) return sqldb::fail(raise(ECGO_INVALID_ARRAY_LEN, "\tno element type"));
      return m_arrObj->pack(buf, encoding);
    case RECORD:
      buf.writeInt16(static_cast<std::int16_t>(m_fieldsObj.size()));
      for (const auto& f : m_fieldsObj) SQLDB_RETURN_IF_ERROR(f->pack(buf, encoding));
      return sqldb::ok();
    default:
      // The collection's sub id goes as 32 bits, and the size counts them.
      if (isCollection()) {
        buf.writeInt32(m_outerId);
        buf.writeInt32(m_outerVer);
        buf.writeInt32(m_subId);
      }
      return sqldb::ok();
  }
}

// The size is found by packing into a scratch buffer and measuring it, so each call costs a full
// pack of the subtree, and any pack error is returned instead of a size.
sqldb::Result<std::size_t> TypeDescriptor::getPackSize(std::string_view encoding) const {
  proto::PacketBuffer buf;
  const std::size_t before = buf.length();
  SQLDB_RETURN_IF_ERROR(pack(buf, encoding));
  return buf.length() - before;
}

// A cached result is returned unchanged. Callers must not change the node after the first
// successful call, or the cache goes stale.
sqldb::Result<proto::Bytes> TypeDescriptor::getClassDescChkInfo() const {
  if (m_descBuf) return *m_descBuf;
  proto::Bytes out;
  switch (column.colType) {
    case ARRAY:
    case SARRAY: {
      // SARRAY is tagged with the ARRAY code here, so the check form tells the two apart only by
      // the length that follows (0 for ARRAY after unpack).
      append<std::uint8_t>(out, ARRAY);
      append<std::uint8_t>(out, 0);
      append<std::int32_t>(out, m_length);
      if (!m_arrObj) return sqldb::fail(raise(ECGO_INVALID_ARRAY_LEN, "\tno element type"));
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes e, m_arrObj->getClassDescChkInfo());
      out.insert(out.end(), e.begin(), e.end());
      break;
    }
    case CLASS:
      append<std::uint8_t>(out, CLASS);
      append<std::uint8_t>(out, 0);
      if (isCollection()) {
        if (m_cltnType == 3) return sqldb::fail(kind3());
        // The flag byte after the CLASS header is 1 for a collection and 0 for an ordinary class;
        // the ordinary class then falls through to the attribute list shared with RECORD.
        append<std::uint8_t>(out, 1);
        append<std::uint16_t>(out, static_cast<std::uint16_t>(m_cltnType));
        append<std::int32_t>(out, m_maxCnt);
        if ((m_cltnType == 1 || m_cltnType == 2) && m_arrObj) {
          SQLDB_ASSIGN_OR_RETURN(proto::Bytes e, m_arrObj->getClassDescChkInfo());
          out.insert(out.end(), e.begin(), e.end());
        }
        break;
      }
      append<std::uint8_t>(out, 0);
      [[fallthrough]];
    case RECORD:
      // A CLASS arriving by fallthrough already has its three header bytes, so only a real RECORD
      // writes its own tag here.
      if (column.colType == RECORD) {
        append<std::uint8_t>(out, RECORD);
        append<std::uint8_t>(out, 0);
      }
      append<std::uint16_t>(out, static_cast<std::uint16_t>(m_fieldsObj.size()));
      for (const auto& f : m_fieldsObj) {
        SQLDB_ASSIGN_OR_RETURN(proto::Bytes e, f->getClassDescChkInfo());
        out.insert(out.end(), e.begin(), e.end());
      }
      break;
    default: {
      // BLOB's precision and scale are zeroed so that only its code takes part in the check. Other
      // scalars keep both, truncated to 16 bits.
      const bool blob = column.colType == BLOB;
      append<std::uint16_t>(out, static_cast<std::uint16_t>(column.colType));
      append<std::uint16_t>(out, blob ? 0 : static_cast<std::uint16_t>(column.prec));
      append<std::uint16_t>(out, blob ? 0 : static_cast<std::uint16_t>(column.scale));
    }
  }
  m_descBuf = out;
  return out;
}

sqldb::Result<std::shared_ptr<TypeDescriptor>> unpackTypeDescriptor(proto::ByteView bytes,
                                                                    std::string_view encoding) {
  // The bytes are copied into a fresh buffer and the offset is rewound to 0, so parsing starts at
  // the first byte written rather than at the write position.
  proto::PacketBuffer buf;
  buf.writeBytes(bytes);
  buf.setOffset(0);
  auto node = std::make_shared<TypeDescriptor>();
  node->m_serverEncoding = std::string(encoding);
  SQLDB_RETURN_IF_ERROR(node->unpack(buf, encoding));
  return node;
}

}  // namespace dm::types
