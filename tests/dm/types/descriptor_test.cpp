/*
 * Tests how column and parameter descriptors are normalised and bound. normalizeDescriptor turns
 * float-flagged DECIMAL precision and DATETIME scale flags into a mask. resetType sets precision
 * and scale per type code, InitParameter clears a parameter, and bindInParam chooses between the
 * server's type and the value's natural type. The wire tests run columnFromWire and
 * parameterFromWire, which decode names in the session's character set and apply the same
 * normalisation.
 */
#include "dm/types/descriptor.h"

#include <gtest/gtest.h>

#include "dm/types/type_code.h"
#include "dm/types/wire_descriptor.h"
#include "dm/types/types_testing.h"

namespace dm::types {
namespace {

using testing::Session;

// Input code, precision and scale, followed by the precision, scale and mask expected after
// normalisation.
struct NormCase {
  std::int32_t code, prec, scale;
  std::int32_t wantPrec, wantScale, wantMask;
};

// DECIMAL scale 129 marks a float: the mask becomes MASK_FLOAT, the scale -1, and the binary
// precision maps to decimal digits, as 24 to 8, 53 to 17 and 126 to 39. On VARCHAR, any nonzero
// scale sets MASK_BFILE, but not on VARCHAR2.
TEST(NormalizeDescriptor, RewritesFlagsFloatsAndBFiles) {
  const NormCase cases[] = {
      {DECIMAL, 24, 129, 8, -1, MASK_FLOAT},
      {DECIMAL, 1, 129, 1, -1, MASK_FLOAT},
      {DECIMAL, 53, 129, 17, -1, MASK_FLOAT},
      {DECIMAL, 126, 129, 39, -1, MASK_FLOAT},
      {DECIMAL, 10, 2, 10, 2, MASK_NONE},
      {DATETIME, 8, 0x1006, 8, 6, MASK_LOCAL_TZ},
      {DATETIME, 8, 0x3006, 8, 0x2006, MASK_LOCAL_TZ},  // 0x1000 wins, 0x2000 stays
      {DATETIME2, 9, 0x2009, 9, 9, MASK_DATETIME_2000},
      {DATETIME, 8, 6, 8, 6, MASK_NONE},
      {TIME, 5, 0x1006, 5, 0x1006, MASK_NONE},  // only DATETIME and DATETIME2 carry flags
      {VARCHAR, 512, 6, 512, 6, MASK_BFILE},
      {VARCHAR, 512, 0, 512, 0, MASK_NONE},
      {VARCHAR2, 512, 6, 512, 6, MASK_NONE},
  };
  for (const auto& c : cases) {
    Column d;
    d.colType = c.code;
    d.prec = c.prec;
    d.scale = c.scale;
    // Normalisation works in place on the descriptor.
    normalizeDescriptor(d);
    EXPECT_EQ(d.prec, c.wantPrec) << c.code << "/" << c.prec << "/" << c.scale;
    EXPECT_EQ(d.scale, c.wantScale) << c.code << "/" << c.prec << "/" << c.scale;
    EXPECT_EQ(d.mask, c.wantMask) << c.code << "/" << c.prec << "/" << c.scale;
  }
}

// BLOB counts as complex only with 5 as the second argument, while ARRAY, CLASS, RECORD and SARRAY
// are complex with 0.
TEST(TypeCode, ObjectTypedDescriptors) {
  EXPECT_TRUE(isComplexType(BLOB, 5));
  EXPECT_FALSE(isComplexType(BLOB, 0));
  EXPECT_FALSE(isComplexType(BLOB, 6));
  for (std::int32_t code : {ARRAY, CLASS, RECORD, SARRAY}) EXPECT_TRUE(isComplexType(code, 0));
  EXPECT_FALSE(isComplexType(CURSOR, 0));
  // Codes 4, 24 and 25, like NULL_TYPE and UNKNOWN, fall into no family.
  for (std::int32_t code : {4, 24, 25, NULL_TYPE, UNKNOWN}) {
    EXPECT_EQ(familyOf(code), Family::Unrecognised) << code;
  }
}

// The listed codes get fixed precisions, and the time types get scale 6 or 9. NULL_TYPE and
// UNKNOWN become VARCHAR. Unlisted codes keep the prior precision of 77 but lose the scale of 3.
TEST(ResetType, PrecisionAndScalePerCode) {
  struct Case {
    std::int32_t code, wantCode, wantPrec, wantScale;
  };
  const Case cases[] = {
      {VARCHAR, VARCHAR, 8188, 0},
      {VARBINARY, VARBINARY, 8188, 0},
      {BOOLEAN, BOOLEAN, 1, 0},
      {TINYINT, TINYINT, 1, 0},
      {SMALLINT, SMALLINT, 2, 0},
      {INT, INT, 4, 0},
      {BIGINT, BIGINT, 8, 0},
      {DOUBLE, DOUBLE, 0, 0},
      {CLOB, CLOB, 2147483647, 0},
      {DATE, DATE, 3, 0},
      {TIME, TIME, 5, 6},
      {DATETIME, DATETIME, 8, 6},
      {TIME_TZ, TIME_TZ, 7, 6},
      {DATETIME_TZ, DATETIME_TZ, 10, 6},
      {DATETIME2, DATETIME2, 9, 9},
      {DATETIME2_TZ, DATETIME2_TZ, 11, 9},
      {NULL_TYPE, VARCHAR, 8188, 0},
      {UNKNOWN, VARCHAR, 8188, 0},
      {CURSOR, CURSOR, 77, 0},  // other codes keep their precision
  };
  for (const auto& c : cases) {
    Parameter p;
    p.prec = 77;
    p.scale = 3;
    resetType(p, c.code);
    EXPECT_EQ(p.colType, c.wantCode) << c.code;
    EXPECT_EQ(p.prec, c.wantPrec) << c.code;
    EXPECT_EQ(p.scale, c.wantScale) << c.code;
  }
}

// Every field set below must return to its unset value.
TEST(InitParameter, UnsetValues) {
  Parameter p;
  p.name = "x";
  p.colType = INT;
  p.typeFlag = TYPE_FLAG_FIXED;
  p.ioType = IO_OUT;
  p.outScale = 3;
  p.hasDefault = true;
  InitParameter(p);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.colType, 0);
  EXPECT_EQ(p.typeFlag, TYPE_FLAG_UNSET);
  EXPECT_EQ(p.ioType, IO_UNSET);
  // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
  EXPECT_EQ(p.outJType, -2147483647 - 1);
  EXPECT_EQ(p.outScale, -1);
  EXPECT_FALSE(p.hasDefault);
}

// Precision 10 and scale 2 differ from every resetType default, so a test can see whether the
// server's values survived binding.
Parameter serverParam(std::int32_t code, std::uint8_t typeFlag, std::int32_t mask = MASK_NONE) {
  Parameter p;
  p.name = "P1";
  p.colType = code;
  p.prec = 10;
  p.scale = 2;
  p.mask = mask;
  p.typeFlag = typeFlag;
  return p;
}

// A fixed flag keeps the server type, and an advisory one yields to the natural type unless the
// value is null or the server type is masked. UNKNOWN yields to the natural type, and a null over
// UNKNOWN becomes VARCHAR. In every case, name, flag and mask come from the server.
TEST(BindInParam, ChoosesServerOrNaturalType) {
  struct Case {
    const char* what;
    Parameter server;
    std::int32_t natural;
    std::int32_t wantCode, wantPrec, wantScale;
  };
  const Case cases[] = {
      {"fixed INT keeps INT for text", serverParam(INT, TYPE_FLAG_FIXED), VARCHAR, INT, 10, 2},
      {"advisory INT takes text's VARCHAR", serverParam(INT, TYPE_FLAG_ADVISORY), VARCHAR, VARCHAR,
       8188, 0},
      {"null to UNKNOWN is VARCHAR", serverParam(UNKNOWN, TYPE_FLAG_FIXED), NULL_TYPE, VARCHAR,
       8188, 0},
      {"null to advisory INT keeps INT", serverParam(INT, TYPE_FLAG_ADVISORY), NULL_TYPE, INT, 10,
       2},
      {"masked advisory keeps the server's",
       serverParam(DATETIME, TYPE_FLAG_ADVISORY, MASK_LOCAL_TZ), VARCHAR, DATETIME, 10, 2},
      {"fixed UNKNOWN takes the natural", serverParam(UNKNOWN, TYPE_FLAG_FIXED), BIGINT, BIGINT, 8,
       0},
  };
  for (const auto& c : cases) {
    Parameter bind;
    bindInParam(c.server, c.natural, bind);
    EXPECT_EQ(bind.colType, c.wantCode) << c.what;
    EXPECT_EQ(bind.prec, c.wantPrec) << c.what;
    EXPECT_EQ(bind.scale, c.wantScale) << c.what;
    EXPECT_EQ(bind.name, "P1") << c.what;
    EXPECT_EQ(bind.typeFlag, c.server.typeFlag) << c.what;
    EXPECT_EQ(bind.mask, c.server.mask) << c.what;
  }
}

// An unset or IN parameter becomes IN, and an OUT one becomes INOUT once an input is bound to it.
TEST(BindInParam, IoType) {
  const Parameter server = serverParam(INT, TYPE_FLAG_FIXED);
  const std::pair<std::int8_t, std::int8_t> cases[] = {
      {IO_UNSET, IO_IN}, {IO_IN, IO_IN}, {IO_OUT, IO_INOUT}, {IO_INOUT, IO_INOUT}};
  for (const auto& [before, after] : cases) {
    Parameter bind;
    bind.ioType = before;
    bindInParam(server, BIGINT, bind);
    EXPECT_EQ(bind.ioType, after) << int(before);
  }
}

// The name is converted from the session's GB18030. The descriptor is then normalised as
// normalizeDescriptor does, so scale 0x1006 becomes 6 with MASK_LOCAL_TZ.
TEST(WireDescriptor, ColumnNamesDecodedAndNormalised) {
  Session gb("GB18030");
  session::ColumnDesc w;
  w.colType = DATETIME;
  w.prec = 8;
  w.scale = 0x1006;
  w.nullable = true;
  w.identity = true;
  w.readonly = true;
  w.name = "\xB6\xA9\xB5\xA5";  // 订单 in GB18030
  w.typeName = "DATETIME";
  w.tableName = "T";
  w.lobTabId = 9;  // ignored without the lob flag
  w.lobColId = 3;
  auto c = columnFromWire(w, gb.settings);
  ASSERT_TRUE(c.has_value()) << c.error().text();
  EXPECT_EQ(c->name, "订单");
  EXPECT_EQ(c->typeName, "DATETIME");
  EXPECT_EQ(c->tableName, "T");
  EXPECT_EQ(c->scale, 6);
  EXPECT_EQ(c->mask, MASK_LOCAL_TZ);
  EXPECT_TRUE(c->nullable && c->identity && c->readonly);
  EXPECT_FALSE(c->lob);
  EXPECT_EQ(c->lobTabId, 0);
  EXPECT_EQ(c->lobColId, 0);

  w.lob = true;
  // With the lob flag set, the table and column ids are kept.
  c = columnFromWire(w, gb.settings);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->lobTabId, 9);
  EXPECT_EQ(c->lobColId, 3);

  w.name = "\x81";  // a lone lead byte
  // An incomplete multibyte name makes the whole descriptor fail.
  EXPECT_FALSE(columnFromWire(w, gb.settings).has_value());
}

// Wire typeFlag 2 maps to TYPE_FLAG_ADVISORY and 1 to TYPE_FLAG_FIXED. Float precision 53 becomes
// 17, as it does for columns.
TEST(WireDescriptor, ParameterFlags) {
  Session utf("UTF-8");
  session::ServerParamDesc w;
  w.colType = DECIMAL;
  w.prec = 53;
  w.scale = 129;
  w.hasDefault = true;
  w.typeFlag = 2;
  w.ioType = IO_OUT;
  w.name = "ÄÖ";
  auto p = parameterFromWire(w, utf.settings);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->name, "ÄÖ");
  EXPECT_EQ(p->typeFlag, TYPE_FLAG_ADVISORY);
  EXPECT_EQ(p->ioType, IO_OUT);
  EXPECT_TRUE(p->hasDefault);
  EXPECT_EQ(p->prec, 17);
  EXPECT_EQ(p->mask, MASK_FLOAT);

  // Only the flag changes, so the second decode isolates the mapping of 1.
  w.typeFlag = 1;
  p = parameterFromWire(w, utf.settings);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->typeFlag, TYPE_FLAG_FIXED);
}

}  // namespace
}  // namespace dm::types
