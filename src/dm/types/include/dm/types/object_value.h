#pragma once
// Object-typed values (ARRAY, CLASS, RECORD, SARRAY, and a BLOB of scale 5
// holding an object value in BLOB form): DmArray (arrays, static arrays,
// collections) and DmStruct (objects, records), their members (TypeData)
// and their byte forms.
//
// Member form: u8 0, u8 has-value; a member without value ends there.
//   BOOLEAN: the second byte is the value. BLOB, CLOB: i32 n, n bytes.
//   ARRAY, SARRAY, CLASS, RECORD: the composite form. Other codes: u16 n
//   (0xFFFE: no value), n bytes of the scalar's parameter form.
// Array form: i32 total (20 + 4k + items), i32 count, i32 0, i32 objCount,
//   i32 strCount, k = objCount + strCount i32 offsets, the items.
// Static array: i32 total (8 + items), i32 capacity, capacity items (the
//   items given, padded with members without value).
// Collection: u8 0, i32 total (13 + items), u16 kind, u16 element code,
//   i32 count, the items.
// Object: u8 0, i32 total (5 + attributes), the attributes.
// Record: i32 total (4 + attributes), the attributes.
// BLOB form: FF E4 A7 04, i32 L, L bytes of check descriptor, the value.
//
// Every decoder bounds each count and length by the bytes that came.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/dm_value.h"
#include "dm/types/type_descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

inline constexpr std::uint8_t kObjBlobMarker[4] = {0xFF, 0xE4, 0xA7, 0x04};

// One member value: none (Null) is SQL NULL; a composite member holds its
// DmArray or DmStruct.
struct TypeData {
  sqldb::Value m_dumyData;
  proto::Bytes m_dataBuf;
};

class DmArray final : public DmValue {
 public:
  std::shared_ptr<const TypeDescriptor> m_arrDesc;
  std::vector<TypeData> m_arrData;
  std::int32_t m_itemCount = 0, m_itemSize = 0, m_objCount = 0, m_strCount = 0;
  std::vector<std::int32_t> m_objStrOffs;
  std::string typeName;
  std::optional<std::vector<sqldb::Value>> elements;
  bool Valid = false;

  // Builds the members from `elements` for the type `desc`.
  sqldb::Result<void> createByArrayDescriptor(std::shared_ptr<const TypeDescriptor> desc,
                                              const ValueSettings& settings);

  std::int32_t naturalCode() const override { return ARRAY; }
  // A parameter the server did not describe takes the value's own type.
  void prepareBind(Parameter& bind) const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
  std::string to_string() const override;
};

class DmStruct final : public DmValue {
 public:
  std::shared_ptr<const TypeDescriptor> m_strctDesc;
  std::vector<TypeData> m_attribs;
  std::string typeName;
  std::optional<std::vector<sqldb::Value>> elements;
  bool Valid = false;

  sqldb::Result<void> createByStructDescriptor(std::shared_ptr<const TypeDescriptor> desc,
                                               const ValueSettings& settings);

  std::int32_t naturalCode() const override { return CLASS; }
  void prepareBind(Parameter& bind) const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
  std::string to_string() const override;
};

// Encoders (append to `out`).
sqldb::Result<void> typeDataToBytes(const TypeData& member, const TypeDescriptor& node,
                                    const ValueSettings& s, proto::Bytes& out);
sqldb::Result<void> arrayToBytes(const DmArray& array, const ValueSettings& s, proto::Bytes& out);
sqldb::Result<void> structToBytes(const DmStruct& object, const ValueSettings& s,
                                  proto::Bytes& out);
// The BLOB form of a value whose type node is `node`.
sqldb::Result<proto::Bytes> toBytesFromDmArray(const DmArray& array, const ValueSettings& s);
sqldb::Result<proto::Bytes> toBytesFromDmStruct(const DmStruct& object, const ValueSettings& s);

// The value part of an object value in BLOB form, after checking its
// marker and that its check descriptor is `node`'s (else
// ECGO_INVALID_OBJ_BLOB).
sqldb::Result<proto::Bytes> objBlobToBytes(proto::ByteView bytes, const TypeDescriptor& node);

// A top-level value of type `node` (ARRAY, SARRAY, CLASS, RECORD): a
// DmArray or DmStruct.
sqldb::Result<sqldb::Value> decodeObject(proto::ByteView bytes, const TypeDescriptor& node,
                                         const ValueSettings& s);
// An object value in BLOB form, decoded by the node's code after checking
// the marker, the lengths and the check descriptor.
sqldb::Result<sqldb::Value> objBlobToObj(proto::ByteView bytes, const TypeDescriptor& node,
                                         const ValueSettings& s);

// A single value given for a nested array of BIT, BINARY or VARBINARY items:
// an integer as the text of its base-2 digits, or a text, in the node's
// encoding, one item per byte (a static array's capacity of them).
sqldb::Result<std::vector<sqldb::Value>> makeupObjToArr(const sqldb::Value& value,
                                                        const TypeDescriptor& node,
                                                        const ValueSettings& settings);

// Result-set value of an object-typed column (`toComplexType`).
sqldb::Result<sqldb::Value> readComplexType(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& settings);
// A byte string bound to an object parameter: an object value in BLOB form
// re-encoded for the parameter's layout.
sqldb::Result<Written> writeObjectBytes(const Parameter& bind, proto::ByteView blobForm,
                                        const ValueSettings& settings, proto::Bytes& out);

}  // namespace dm::types
