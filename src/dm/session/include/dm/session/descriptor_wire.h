#pragma once
// Wire forms of parameter and column descriptors.
//
// Server parameter descriptor (prepare response):
//   i32 type, i32 prec, i32 scale, i32 nullable, i16 flags (0x100 default,
//   0x08 typeFlag 2, 0x02 lob), 4 skipped, i16 ioType, 4 x i16 name lengths,
//   the four names, [i32 lobTabId, i16 lobColId when lob]
// Column descriptor (prepare and execution responses):
//   i32 type, i32 prec, i32 scale, i32 nullable, i16 flags (0x01 identity,
//   0x02 lob, 0x04 readonly), 6 skipped, 4 x i16 name lengths, the four
//   names, [i16 length + base name when readBaseColName], [i32 lobTabId,
//   i16 lobColId when lob]
// Bind descriptor (execute and pre-execute requests):
//   u8 ioType, i32 type, i32 prec, i32 scale, [type description bytes]
//
// Type descriptions (after both lists of a prepare response, after the
// column list of an execution response): one received description for
// each object-typed descriptor, parameters first, in list order.
//
// Names are kept as session-encoded bytes; the type layer converts them and
// normalises the descriptors, and reads the type descriptions through the
// TypeDescriptionReader it lends the session.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "dm/proto/packet_buffer.h"
#include "dm/types/type_code.h"
#include "sqldb/result.h"

namespace dm::types {
struct TypeDescriptor;
}

namespace dm::session {

// Reads one received type description at the buffer's read position.
using TypeDescriptionReader =
    std::function<sqldb::Result<std::shared_ptr<const dm::types::TypeDescriptor>>(
        dm::proto::PacketBuffer&)>;

// The type codes the descriptor and request forms single out.
inline constexpr std::int32_t kTypeBlob = dm::types::BLOB;
inline constexpr std::int32_t kTypeArray = dm::types::ARRAY;
inline constexpr std::int32_t kTypeClass = dm::types::CLASS;
inline constexpr std::int32_t kTypeCursor = dm::types::CURSOR;
inline constexpr std::int32_t kTypeRecord = dm::types::RECORD;
inline constexpr std::int32_t kTypeSArray = dm::types::SARRAY;

struct ServerParamDesc {
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  bool nullable = false;
  bool hasDefault = false;
  std::int32_t typeFlag = 1;
  bool lob = false;
  std::int16_t ioType = 0;
  std::string name, typeName, tableName, schemaName;
  std::int32_t lobTabId = 0;
  std::int16_t lobColId = 0;
  // Object-typed descriptors only: the description as read, and as a
  // server writes it (its received form).
  std::shared_ptr<const dm::types::TypeDescriptor> typeDescriptor;
  std::string typeDescription;

  bool object_typed() const;
};

struct ColumnDesc {
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  bool nullable = false;
  bool identity = false;
  bool lob = false;
  bool readonly = false;
  std::string name, typeName, tableName, schemaName;
  std::string baseName;
  std::int32_t lobTabId = 0;
  std::int16_t lobColId = 0;
  // Object-typed descriptors only: the description as read, and as a
  // server writes it (its received form).
  std::shared_ptr<const dm::types::TypeDescriptor> typeDescriptor;
  std::string typeDescription;

  bool object_typed() const;
};

// A parameter as the statement layer binds it; bind_wire applies the
// adjustments of the request form.
struct BindDesc {
  std::uint8_t ioType = 0;  // 0 in, 1 out, 2 in/out
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  std::int32_t mask = 0;
  // Precision replacement and packed description of object-typed
  // parameters (BLOB with scale 5, ARRAY, CLASS, RECORD, SARRAY), from the
  // object type layer; empty otherwise.
  std::int32_t object_prec = 0;
  std::string type_description;

  // BLOB with scale 5 or one of the composite types.
  bool object_typed() const;
};

sqldb::Result<ServerParamDesc> read_server_param(dm::proto::PacketBuffer& buf);
void write_server_param(dm::proto::PacketBuffer& buf, const ServerParamDesc& d);
sqldb::Result<ColumnDesc> read_column(dm::proto::PacketBuffer& buf, bool read_base_col_name);
void write_column(dm::proto::PacketBuffer& buf, const ColumnDesc& d, bool read_base_col_name);

// The descriptions of the object-typed descriptors among `params` and
// `columns`. Without a reader such a descriptor is a malformed response:
// its description's extent is known only to the type layer.
sqldb::Result<void> read_type_descriptions(dm::proto::PacketBuffer& buf,
                                           std::span<ServerParamDesc> params,
                                           std::span<ColumnDesc> columns,
                                           const TypeDescriptionReader& reader);
void write_type_descriptions(dm::proto::PacketBuffer& buf, std::span<const ServerParamDesc> params,
                             std::span<const ColumnDesc> columns);

// Writes the request form: ioType (2 for an output CURSOR), type, adjusted
// precision and scale (mask 1: scale | 0x2000; mask 4: scale | 0x1000;
// mask 2: prec x 3.32193 rounded half away from zero, scale 129), then the
// type description of object-typed parameters.
void write_bind_desc(dm::proto::PacketBuffer& buf, const BindDesc& d);
// Server side: reads ioType, type, precision and scale as sent, and a
// composite type's packed description (as many bytes as the precision says).
sqldb::Result<BindDesc> read_bind_desc(dm::proto::PacketBuffer& buf);

}  // namespace dm::session
