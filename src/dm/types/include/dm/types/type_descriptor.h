#pragma once
// TypeDescriptor: one node of the description tree of a user-defined type
// (ARRAY 117, CLASS 119, RECORD 121, SARRAY 122; any other code is a scalar
// node of which only colType, prec and scale matter).
//
// Three byte forms:
//   received (unpack): i32 colType, then
//     scalar: i32 prec, i32 scale
//     ARRAY/SARRAY: name, i32 schId, i32 packId, i32 objId, i32 objVersion,
//       i32 length (0 kept for ARRAY), element node
//     RECORD: name, i32 schId, i32 packId, i32 objId, i32 objVersion,
//       u16 attribute count, attribute nodes
//     CLASS: name, i32 schId, i32 packId, i32 objId, i32 objVersion; object
//       id 4 (collection): i32 outerId, i32 outerVer, u16 subId, u16 kind,
//       kinds 1 and 2: i32 maxCnt, element node (kind 3 unsupported);
//       other ids: u16 attribute count, attribute nodes
//     names: i16 byte length, bytes in the node's encoding
//   packed (pack, sent with parameter descriptors): i32 colType, then
//     scalar: i32 prec, i32 scale
//     ARRAY/SARRAY: name (u16 length), i32 objId, i32 objVersion, i32 length,
//       packed element
//     RECORD: name, i32 objId, i32 objVersion, i16 size, packed attributes
//     CLASS: name, i32 objId, i32 objVersion, [i32 outerId, i32 outerVer,
//       i32 subId for a collection]; no attributes, no element
//   check descriptor (checkDescriptor, marks an object value in BLOB form):
//     scalar: u16 colType, u16 prec, u16 scale (0, 0 for BLOB)
//     ARRAY/SARRAY: 117, 0, i32 length, element
//     CLASS collection: 119, 0, 1, u16 kind, i32 maxCnt, [element]
//     CLASS other: 119, 0, 0, u16 size, attributes
//     RECORD: 121, 0, u16 size, attributes
//
// A tree is built once and then only read (the check descriptor is cached
// on first use); it is shared between the descriptors and the values that
// use it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/bytes.h"
#include "dm/proto/packet_buffer.h"
#include "dm/types/descriptor.h"
#include "dm/types/type_code.h"
#include "sqldb/result.h"

namespace dm::types {

// Nesting deeper than this is refused as malformed.
inline constexpr int kMaxTypeDepth = 32;
inline constexpr std::int32_t kCollectionObjId = 4;

struct TypeDescriptor : std::enable_shared_from_this<TypeDescriptor> {
  Column column;          // colType, prec, scale
  std::string m_name;     // the type's own name as the server describes it
  std::string m_fulName;  // the full name an application gave
  std::int32_t m_schId = -1;
  std::int32_t m_packId = -1;
  std::int32_t m_objId = -1;
  std::int32_t m_objVersion = -1;
  std::int32_t m_outerId = 0;
  std::int32_t m_outerVer = 0;
  std::int32_t m_subId = 0;
  std::int32_t m_cltnType = 0;
  std::int32_t m_maxCnt = 0;
  std::int32_t m_length = 0;  // SARRAY capacity; 0 for ARRAY
  std::int32_t m_size = 0;    // attributes of RECORD and non-collection CLASS
  std::string m_serverEncoding;
  std::shared_ptr<TypeDescriptor> m_arrObj;
  std::vector<std::shared_ptr<TypeDescriptor>> m_fieldsObj;

  std::int32_t code() const { return column.colType; }
  bool isCollection() const { return column.colType == CLASS && m_objId == kCollectionObjId; }
  bool isComposite() const;

  // Reads a received description at `buf`'s read position; names are
  // decoded from `encoding`.
  sqldb::Result<void> unpack(proto::PacketBuffer& buf, std::string_view encoding, int depth = 0);
  // The packed description and its size.
  sqldb::Result<void> pack(proto::PacketBuffer& buf, std::string_view encoding) const;
  sqldb::Result<std::size_t> getPackSize(std::string_view encoding) const;
  // The check descriptor (built once, then kept).
  sqldb::Result<proto::Bytes> getClassDescChkInfo() const;

 private:
  mutable std::optional<proto::Bytes> m_descBuf;
};

// A received description read whole from `bytes`.
sqldb::Result<std::shared_ptr<TypeDescriptor>> unpackTypeDescriptor(proto::ByteView bytes,
                                                                    std::string_view encoding);

}  // namespace dm::types
