/*
 * Adjusts column descriptors read from the server and sets the declared type of bound parameters.
 * normalizeDescriptor turns flag bits a DATETIME column carries in its scale, the FLOAT form of a
 * DECIMAL with scale 129 and a VARCHAR of the BFILE shape into masks. bindInParam copies the
 * server's description of a parameter and either keeps its type or resets it through resetType to
 * defaults for the value's own type code.
 */
#include "dm/types/descriptor.h"

#include <cmath>

#include "dm/types/type_code.h"

namespace dm::types {

namespace {
constexpr std::int32_t kLocalTimeZoneFlag = 0x1000;
constexpr std::int32_t kDateTime2000Flag = 0x2000;
constexpr std::int32_t kFloatScale = 129;
constexpr std::int32_t kBFilePrec = 512;
// A VARCHAR with exactly this precision and scale is marked MASK_BFILE.
constexpr std::int32_t kBFileScale = 6;
constexpr std::int32_t kDefaultCharPrec = 8188;
}  // namespace

// 0.30103 is log10(2), turning binary digits into decimal ones: 53 gives round(15.95) + 1 = 17.
std::int32_t getFloatPrec(std::int32_t binaryPrec) {
  // std::round rounds halves away from zero.
  return static_cast<std::int32_t>(std::round(binaryPrec * 0.30103)) + 1;
}

void normalizeDescriptor(Column& d) {
  if (d.colType == DATETIME || d.colType == DATETIME2) {
    // The local-zone flag is tested first, so when both bits are set only it is cleared and its
    // mask used; scale 0x1006 becomes 6.
    if (d.scale & kLocalTimeZoneFlag) {
      d.scale &= ~kLocalTimeZoneFlag;
      d.mask = MASK_LOCAL_TZ;
    } else if (d.scale & kDateTime2000Flag) {
      d.scale &= ~kDateTime2000Flag;
      d.mask = MASK_DATETIME_2000;
    }
  }
  if (d.colType == DECIMAL && d.scale == kFloatScale) {
    d.prec = getFloatPrec(d.prec);
    d.scale = -1;
    d.mask = MASK_FLOAT;
  }
  if (d.colType == VARCHAR && d.prec == kBFilePrec && d.scale == kBFileScale) d.mask = MASK_BFILE;
}

void InitParameter(Parameter& p) { p = Parameter{}; }

// Scale is zeroed first, so only the time types end with a nonzero scale; codes not listed keep
// their previous precision.
void resetType(Parameter& p, std::int32_t code) {
  p.colType = code;
  p.scale = 0;
  switch (code) {
    case CHAR:
    case VARCHAR2:
    case VARCHAR:
    case BINARY:
    case VARBINARY: p.prec = kDefaultCharPrec; break;
    case BIT:
    case TINYINT:
    case BOOLEAN: p.prec = 1; break;
    case SMALLINT: p.prec = 2; break;
    case INT: p.prec = 4; break;
    case BIGINT: p.prec = 8; break;
    case DECIMAL:
    case REAL:
    case DOUBLE:
    case INTERVAL_YM:
    case INTERVAL_DT:
    case ARRAY:
    case CLASS:
    case RECORD:
    case SARRAY: p.prec = 0; break;
    case BLOB:
    case CLOB: p.prec = 2147483647; break;
    case DATE: p.prec = 3; break;
    case TIME:
      p.prec = 5;
      p.scale = 6;
      break;
    case DATETIME:
      p.prec = 8;
      p.scale = 6;
      break;
    case TIME_TZ:
      p.prec = 7;
      p.scale = 6;
      break;
    case DATETIME_TZ:
      p.prec = 10;
      p.scale = 6;
      break;
    case DATETIME2:
      p.prec = 9;
      p.scale = 9;
      break;
    case DATETIME2_TZ:
      p.prec = 11;
      p.scale = 9;
      break;
    case NULL_TYPE:
    case UNKNOWN:
      // A value with no type of its own is bound as VARCHAR.
      p.colType = VARCHAR;
      p.prec = kDefaultCharPrec;
      break;
    default: break;
  }
}

void bindInParam(const Parameter& server, std::int32_t naturalCode, Parameter& bind) {
  bind.name = server.name;
  bind.typeDescriptor = server.typeDescriptor;
  bind.mask = server.mask;
  bind.typeFlag = server.typeFlag;
  // The server's type is kept when it carries a mask, or when it is known and either the value is
  // NULL or the server marks the type fixed; otherwise the value's natural code decides.
  const bool keepServerType = server.mask != MASK_NONE ||
                              (server.colType != UNKNOWN &&
                               (naturalCode == NULL_TYPE || server.typeFlag == TYPE_FLAG_FIXED));
  if (keepServerType) {
    bind.colType = server.colType;
    bind.prec = server.prec;
    bind.scale = server.scale;
    bind.mask = server.mask;
  } else {
    resetType(bind, naturalCode);
  }
  // Reads bind's own earlier direction, not the server's: OUT or INOUT becomes INOUT, anything
  // else IN.
  bind.ioType = (bind.ioType == IO_OUT || bind.ioType == IO_INOUT) ? IO_INOUT : IO_IN;
}

}  // namespace dm::types
