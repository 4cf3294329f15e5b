#include "dm/types/wire_descriptor.h"

#include <string>

#include "dm/proto/text_codec.h"

namespace dm::types {

namespace {

sqldb::Result<std::string> decodeName(const std::string& raw, const ValueSettings& s) {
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
  if (c.lob) {
    c.lobTabId = wire.lobTabId;
    c.lobColId = wire.lobColId;
  }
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
  normalizeDescriptor(p);
  return p;
}

session::BindDesc bindDescOf(const Parameter& bind) {
  session::BindDesc d;
  d.ioType = static_cast<std::uint8_t>(bind.ioType < 0 ? IO_IN : bind.ioType);
  d.colType = bind.colType;
  d.prec = bind.prec;
  d.scale = bind.scale;
  d.mask = bind.mask;
  return d;
}

}  // namespace dm::types
