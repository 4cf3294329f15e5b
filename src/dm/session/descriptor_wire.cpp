/*
 * Encodes and decodes the descriptor records that statement replies carry: server parameter
 * descriptors, result column descriptors and bind descriptors, plus the packed type descriptions
 * that follow object-typed ones. Each read_* function consumes fields in the exact order its
 * write_* partner emits them; reserved bytes are skipped on read and written as zeros. Type
 * descriptions come after all descriptors, parameters' before columns', and are kept as the raw
 * bytes they took up, so writing sends them back unchanged.
 */
#include "dm/session/descriptor_wire.h"

#include <cmath>

#include "dm/proto/wire_error.h"

namespace dm::session {

using dm::proto::PacketBuffer;

namespace {

std::string str(dm::proto::ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
dm::proto::ByteView view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// All four lengths precede any text, so the lengths are read in one pass and the bytes in a
// second; a negative length fails before any text is read.
sqldb::Result<void> read_names(PacketBuffer& buf, std::string* names[4]) {
  std::int16_t len[4];
  for (auto& l : len) {
    SQLDB_ASSIGN_OR_RETURN(l, buf.readInt16());
    if (l < 0) return sqldb::fail(dm::proto::malformedFrame("descriptor name length"));
  }
  for (int i = 0; i < 4; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto v,
                           buf.readView(static_cast<std::size_t>(len[i]), "descriptor name"));
    *names[i] = str(v);
  }
  return sqldb::ok();
}

// Sizes go out as int16, in the same order read_names expects: all four lengths first, then the
// bytes.
void write_names(PacketBuffer& buf, const std::string* names[4]) {
  for (int i = 0; i < 4; ++i) buf.writeInt16(static_cast<std::int16_t>(names[i]->size()));
  for (int i = 0; i < 4; ++i) buf.writeBytes(view(*names[i]));
}

}  // namespace

bool BindDesc::object_typed() const { return dm::types::isComplexType(colType, scale); }
bool ServerParamDesc::object_typed() const { return dm::types::isComplexType(colType, scale); }
bool ColumnDesc::object_typed() const { return dm::types::isComplexType(colType, scale); }

namespace {

// Descriptors that are not object-typed have no description on the wire and are passed over. For
// the others, the reader parses one description, and the bytes it consumed, from the offset before
// the call to the offset after, are kept as typeDescription for write_descriptions_of.
template <typename D>
sqldb::Result<void> read_descriptions_of(PacketBuffer& buf, std::span<D> descs,
                                         const TypeDescriptionReader& reader) {
  for (D& d : descs) {
    if (!d.object_typed()) continue;
    if (!reader) {
      return sqldb::fail(
          dm::proto::malformedFrame("object-typed descriptor with no reader of its description"));
    }
    const std::size_t from = buf.offset();
    SQLDB_ASSIGN_OR_RETURN(d.typeDescriptor, reader(buf));
    d.typeDescription.assign(reinterpret_cast<const char*>(buf.data() + from), buf.offset() - from);
  }
  return sqldb::ok();
}

template <typename D>
void write_descriptions_of(PacketBuffer& buf, std::span<const D> descs) {
  for (const D& d : descs) {
    if (d.object_typed()) buf.writeBytes(view(d.typeDescription));
  }
}

}  // namespace

// Parameters' descriptions precede columns', as in write_type_descriptions.
sqldb::Result<void> read_type_descriptions(PacketBuffer& buf, std::span<ServerParamDesc> params,
                                           std::span<ColumnDesc> columns,
                                           const TypeDescriptionReader& reader) {
  SQLDB_RETURN_IF_ERROR(read_descriptions_of(buf, params, reader));
  return read_descriptions_of(buf, columns, reader);
}

void write_type_descriptions(PacketBuffer& buf, std::span<const ServerParamDesc> params,
                             std::span<const ColumnDesc> columns) {
  write_descriptions_of(buf, params);
  write_descriptions_of(buf, columns);
}

sqldb::Result<ServerParamDesc> read_server_param(PacketBuffer& buf) {
  ServerParamDesc d;
  SQLDB_ASSIGN_OR_RETURN(d.colType, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.prec, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.scale, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(std::int32_t nullable, buf.readInt32());
  d.nullable = nullable != 0;
  SQLDB_ASSIGN_OR_RETURN(std::int16_t flags, buf.readInt16());
  // 0x100 sets hasDefault, 0x08 makes typeFlag 2 (otherwise 1), and 0x02 marks a LOB, which adds a
  // table id and a column id after the names; flags 0x10A give all three.
  d.hasDefault = (flags & 0x100) != 0;
  d.typeFlag = (flags & 0x08) != 0 ? 2 : 1;
  d.lob = (flags & 0x02) != 0;
  // Four reserved bytes sit between the flags and the I/O type.
  SQLDB_RETURN_IF_ERROR(buf.readView(4, "parameter descriptor"));
  SQLDB_ASSIGN_OR_RETURN(d.ioType, buf.readInt16());
  std::string* names[4] = {&d.name, &d.typeName, &d.tableName, &d.schemaName};
  SQLDB_RETURN_IF_ERROR(read_names(buf, names));
  if (d.lob) {
    SQLDB_ASSIGN_OR_RETURN(d.lobTabId, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(d.lobColId, buf.readInt16());
  }
  return d;
}

void write_server_param(PacketBuffer& buf, const ServerParamDesc& d) {
  buf.writeInt32(d.colType);
  buf.writeInt32(d.prec);
  buf.writeInt32(d.scale);
  buf.writeInt32(d.nullable ? 1 : 0);
  // Any typeFlag other than 2 goes out without 0x08, so it reads back as 1.
  std::int16_t flags = static_cast<std::int16_t>((d.hasDefault ? 0x100 : 0) |
                                                 (d.typeFlag == 2 ? 0x08 : 0) | (d.lob ? 0x02 : 0));
  buf.writeInt16(flags);
  buf.writeInt32(0);
  buf.writeInt16(d.ioType);
  const std::string* names[4] = {&d.name, &d.typeName, &d.tableName, &d.schemaName};
  write_names(buf, names);
  if (d.lob) {
    buf.writeInt32(d.lobTabId);
    buf.writeInt16(d.lobColId);
  }
}

sqldb::Result<ColumnDesc> read_column(PacketBuffer& buf, bool read_base_col_name) {
  ColumnDesc d;
  SQLDB_ASSIGN_OR_RETURN(d.colType, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.prec, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.scale, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(std::int32_t nullable, buf.readInt32());
  d.nullable = nullable != 0;
  SQLDB_ASSIGN_OR_RETURN(std::int16_t flags, buf.readInt16());
  // Column flag bits are 0x01 identity, 0x02 LOB and 0x04 read-only; six reserved bytes follow.
  d.identity = (flags & 0x01) != 0;
  d.lob = (flags & 0x02) != 0;
  d.readonly = (flags & 0x04) != 0;
  SQLDB_RETURN_IF_ERROR(buf.readView(6, "column descriptor"));
  std::string* names[4] = {&d.name, &d.typeName, &d.tableName, &d.schemaName};
  SQLDB_RETURN_IF_ERROR(read_names(buf, names));
  // The base column name is on the wire only when this is set, and the writer must use the same
  // setting or every later field shifts.
  if (read_base_col_name) {
    SQLDB_ASSIGN_OR_RETURN(std::int16_t n, buf.readInt16());
    if (n < 0) return sqldb::fail(dm::proto::malformedFrame("base column name length"));
    SQLDB_ASSIGN_OR_RETURN(auto v, buf.readView(static_cast<std::size_t>(n), "base column name"));
    d.baseName = str(v);
  }
  if (d.lob) {
    SQLDB_ASSIGN_OR_RETURN(d.lobTabId, buf.readInt32());
    SQLDB_ASSIGN_OR_RETURN(d.lobColId, buf.readInt16());
  }
  return d;
}

void write_column(PacketBuffer& buf, const ColumnDesc& d, bool read_base_col_name) {
  buf.writeInt32(d.colType);
  buf.writeInt32(d.prec);
  buf.writeInt32(d.scale);
  buf.writeInt32(d.nullable ? 1 : 0);
  buf.writeInt16(
      static_cast<std::int16_t>((d.identity ? 1 : 0) | (d.lob ? 2 : 0) | (d.readonly ? 4 : 0)));
  // These six zero bytes fill the reserved span that read_column skips.
  buf.writeInt32(0);
  buf.writeInt16(0);
  const std::string* names[4] = {&d.name, &d.typeName, &d.tableName, &d.schemaName};
  write_names(buf, names);
  if (read_base_col_name) {
    buf.writeInt16(static_cast<std::int16_t>(d.baseName.size()));
    buf.writeBytes(view(d.baseName));
  }
  if (d.lob) {
    buf.writeInt32(d.lobTabId);
    buf.writeInt16(d.lobColId);
  }
}

// mask 1 sets 0x2000 and mask 4 sets 0x1000 in the scale. mask 2 multiplies the precision by
// 3.32193 and sends scale 129, so precision 10 goes out as round(33.2193) = 33. An object-typed
// descriptor then sends object_prec as the precision instead.
void write_bind_desc(PacketBuffer& buf, const BindDesc& d) {
  std::int32_t prec = d.prec;
  std::int32_t scale = d.scale;
  if (d.mask == 1) scale |= 0x2000;
  if (d.mask == 4) scale |= 0x1000;
  if (d.mask == 2) {
    prec = static_cast<std::int32_t>(std::round(static_cast<double>(d.prec) * 3.32193));
    scale = 129;
  }
  if (d.object_typed()) prec = d.object_prec;
  // A cursor bound with I/O type 1 is sent as 2; every other I/O type passes unchanged.
  std::uint8_t io = d.colType == kTypeCursor && d.ioType == 1 ? 2 : d.ioType;
  buf.writeUint8(io);
  buf.writeInt32(d.colType);
  buf.writeInt32(prec);
  buf.writeInt32(scale);
  // Only these four composite kinds append their description; read_bind_desc takes its size from
  // the precision.
  if (d.colType == kTypeArray || d.colType == kTypeSArray || d.colType == kTypeClass ||
      d.colType == kTypeRecord) {
    buf.writeBytes(view(d.type_description));
  }
}

sqldb::Result<BindDesc> read_bind_desc(PacketBuffer& buf) {
  BindDesc d;
  SQLDB_ASSIGN_OR_RETURN(d.ioType, buf.readUint8());
  SQLDB_ASSIGN_OR_RETURN(d.colType, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.prec, buf.readInt32());
  SQLDB_ASSIGN_OR_RETURN(d.scale, buf.readInt32());
  // A composite type's packed description follows, its size in place of
  // the precision.
  if (d.colType == kTypeArray || d.colType == kTypeSArray || d.colType == kTypeClass ||
      d.colType == kTypeRecord) {
    if (d.prec < 0) return sqldb::fail(dm::proto::malformedFrame("type description size"));
    SQLDB_ASSIGN_OR_RETURN(auto desc,
                           buf.readView(static_cast<std::size_t>(d.prec), "type description"));
    // object_prec keeps that size, so write_bind_desc sends it back as the precision.
    d.object_prec = d.prec;
    d.type_description = str(desc);
  }
  return d;
}

}  // namespace dm::session
