#pragma once
// Column and parameter descriptors as the statement and result-set layers
// keep them, the normalisation applied right after a descriptor is decoded,
// and the type a parameter takes when a value is bound to it.
//
// These records are the shared definition: the session layer decodes the
// wire form (dm/session/descriptor_wire.h) and wire_descriptor.h turns that
// into these records.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace dm {
class DmStatement;
}

namespace dm::types {

// Layout of an object-typed value; defined with the object types.
struct TypeDescriptor;

inline constexpr std::int32_t MASK_NONE = 0;
inline constexpr std::int32_t MASK_DATETIME_2000 = 1;
inline constexpr std::int32_t MASK_FLOAT = 2;
inline constexpr std::int32_t MASK_BFILE = 3;
inline constexpr std::int32_t MASK_LOCAL_TZ = 4;

inline constexpr std::uint8_t TYPE_FLAG_UNSET = 0;
inline constexpr std::uint8_t TYPE_FLAG_FIXED = 1;
inline constexpr std::uint8_t TYPE_FLAG_ADVISORY = 2;

inline constexpr std::int8_t IO_UNSET = -1;
inline constexpr std::int8_t IO_IN = 0;
inline constexpr std::int8_t IO_OUT = 1;
inline constexpr std::int8_t IO_INOUT = 2;

inline constexpr std::int32_t OUT_JTYPE_UNSET = std::numeric_limits<std::int32_t>::min();

// Texts are UTF-8 (decoded from the session encoding on arrival).
struct Column {
  std::string typeName;
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  std::string name;
  std::string tableName;
  std::string schemaName;
  bool nullable = false;
  bool identity = false;
  bool readonly = false;
  std::string baseName;
  bool lob = false;
  std::int32_t lobTabId = 0;
  std::int16_t lobColId = 0;
  std::shared_ptr<const TypeDescriptor> typeDescriptor;
  bool isBdta = false;
  std::int32_t mask = MASK_NONE;
};

struct Parameter : Column {
  std::uint8_t typeFlag = TYPE_FLAG_UNSET;
  std::int8_t ioType = IO_UNSET;
  std::int32_t outJType = OUT_JTYPE_UNSET;
  std::int32_t outScale = -1;
  std::string outObjectName;
  std::shared_ptr<DmStatement> cursorStmt;
  bool hasDefault = false;
};

// Decimal digits of a binary precision: round-half-away(prec x 0.30103) + 1.
std::int32_t getFloatPrec(std::int32_t binaryPrec);

// Rewrites the scale flags of date-time codes into `mask`, turns a binary
// float carried as DECIMAL (scale 129) into decimal digits, and marks a
// BFILE locator text. Run once on every descriptor right after decoding.
void normalizeDescriptor(Column& d);

// Every text empty, every number 0, every flag false, no references,
// typeFlag 0, ioType IO_UNSET, outJType unset, outScale -1.
void InitParameter(Parameter& p);

// Gives `p` a driver-chosen type: colType = code with the precision and
// scale that code takes (NULL_TYPE and UNKNOWN become VARCHAR(8188)).
void resetType(Parameter& p, std::int32_t code);

// Chooses the bind descriptor of one parameter on the first row of an
// execution. `naturalCode` is the code the bound value chooses by itself
// (naturalCode() of write_value.h). The bind descriptor keeps the server's
// type when the server fixed it, when it has a mask, or when the value is
// null and the server knows the type; otherwise it takes the natural type.
// An output parameter being bound becomes IO_INOUT, any other IO_IN.
void bindInParam(const Parameter& server, std::int32_t naturalCode, Parameter& bind);

}  // namespace dm::types
