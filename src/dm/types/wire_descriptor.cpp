/*
 * Turns column and parameter descriptions received from the session layer into this module's
 * Column and Parameter records, and builds the bind description sent back for a parameter. Names
 * arrive as raw bytes in the session charset and are decoded into text. LOB table and column ids
 * are copied only when the lob flag is set, and normalizeDescriptor runs last, after every field
 * is filled. typeDescriptionReader hands the session a parser for the nested type descriptions,
 * and bindDescOf serializes a parameter's descriptor back through TypeDescriptor::pack.
 */
#include "dm/types/wire_descriptor.h"

#include <string>

#include "dm/errors/dm_error.h"
#include "dm/proto/text_codec.h"
#include "dm/types/type_code.h"
#include "dm/types/type_descriptor.h"

namespace dm::types {

namespace {

sqldb::Result<std::string> decodeName(const std::string& raw, const ValueSettings& s) {
  // An empty raw name short-circuits to empty text without touching the charset or the shared text
  // state.
  if (raw.empty()) return std::string();
  const proto::ByteView bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  return proto::decodeText(bytes, s.sessionCharset(), s.text);
}

}  // namespace

sqldb::Result<Column> columnFromWire(const session::ColumnDesc& wire, const ValueSettings& s) {
  Column c;
  c.colType = wire.colType;
  c.prec = wire.prec;
  c.scale = wire.scale;
  c.nullable = wire.nullable;
  c.identity = wire.identity;
  c.lob = wire.lob;
  c.readonly = wire.readonly;
  SQLDB_ASSIGN_OR_RETURN(c.name, decodeName(wire.name, s));
  SQLDB_ASSIGN_OR_RETURN(c.typeName, decodeName(wire.typeName, s));
  SQLDB_ASSIGN_OR_RETURN(c.tableName, decodeName(wire.tableName, s));
  SQLDB_ASSIGN_OR_RETURN(c.schemaName, decodeName(wire.schemaName, s));
  SQLDB_ASSIGN_OR_RETURN(c.baseName, decodeName(wire.baseName, s));
  // Without the lob flag, the LOB ids keep Column's defaults instead of whatever the wire record
  // holds.
  if (c.lob) {
    c.lobTabId = wire.lobTabId;
    c.lobColId = wire.lobColId;
  }
  c.typeDescriptor = wire.typeDescriptor;
  // Normalization comes last so that it sees the decoded names and the attached type descriptor.
  normalizeDescriptor(c);
  return c;
}

sqldb::Result<Parameter> parameterFromWire(const session::ServerParamDesc& wire,
                                           const ValueSettings& s) {
  Parameter p;
  p.colType = wire.colType;
  p.prec = wire.prec;
  p.scale = wire.scale;
  p.nullable = wire.nullable;
  p.hasDefault = wire.hasDefault;
  // Any flag value other than TYPE_FLAG_ADVISORY, including unknown ones, is stored as
  // TYPE_FLAG_FIXED.
  p.typeFlag = wire.typeFlag == TYPE_FLAG_ADVISORY ? TYPE_FLAG_ADVISORY : TYPE_FLAG_FIXED;
  p.lob = wire.lob;
  p.ioType = static_cast<std::int8_t>(wire.ioType);
  SQLDB_ASSIGN_OR_RETURN(p.name, decodeName(wire.name, s));
  SQLDB_ASSIGN_OR_RETURN(p.typeName, decodeName(wire.typeName, s));
  SQLDB_ASSIGN_OR_RETURN(p.tableName, decodeName(wire.tableName, s));
  SQLDB_ASSIGN_OR_RETURN(p.schemaName, decodeName(wire.schemaName, s));
  if (p.lob) {
    p.lobTabId = wire.lobTabId;
    p.lobColId = wire.lobColId;
  }
  p.typeDescriptor = wire.typeDescriptor;
  normalizeDescriptor(p);
  return p;
}

// The closure owns its copy of the encoding, so it stays usable after the caller's string is gone.
// Each call parses one description at the buffer's current offset into a new node.
session::TypeDescriptionReader typeDescriptionReader(std::string encoding) {
  return [encoding = std::move(encoding)](
             proto::PacketBuffer& buf) -> sqldb::Result<std::shared_ptr<const TypeDescriptor>> {
    auto node = std::make_shared<TypeDescriptor>();
    SQLDB_RETURN_IF_ERROR(node->unpack(buf, encoding));
    return std::shared_ptr<const TypeDescriptor>(std::move(node));
  };
}

sqldb::Result<session::BindDesc> bindDescOf(const Parameter& bind, std::string_view encoding) {
  session::BindDesc d;
  // A negative ioType means the direction was never set and is sent as IO_IN.
  d.ioType = static_cast<std::uint8_t>(bind.ioType < 0 ? IO_IN : bind.ioType);
  d.colType = bind.colType;
  d.prec = bind.prec;
  d.scale = bind.scale;
  d.mask = bind.mask;
  // Descriptors that are not object-typed carry only the scalar fields.
  if (!d.object_typed()) return d;
  if (!bind.typeDescriptor) {
    return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                             "	an object-typed parameter without its type description"));
  }
  const TypeDescriptor& node = *bind.typeDescriptor;
  if (bind.colType == BLOB) {
    // The object BLOB names its type by id (the outer one of a collection).
    d.object_prec = node.isCollection() ? node.m_outerId : node.m_objId;
    return d;
  }
  // The description is measured from the buffer's length before packing, and object_prec then
  // carries its byte size rather than a precision.
  proto::PacketBuffer packed;
  const std::size_t from = packed.length();
  SQLDB_RETURN_IF_ERROR(node.pack(packed, encoding));
  d.type_description.assign(reinterpret_cast<const char*>(packed.data() + from),
                            packed.length() - from);
  d.object_prec = static_cast<std::int32_t>(d.type_description.size());
  return d;
}

}  // namespace dm::types
