/*
 * Reads single bytes, fixed-width integers, floats and character text out of one value's wire
 * bytes. Widths are checked against the type code before anything is loaded.
 */
#include "dm/types/raw_value.h"

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/types/type_code.h"

namespace dm::types::detail {

namespace {

sqldb::Error shortValue(const Column& col, std::size_t have, std::size_t need) {
  return raise(ECGO_MSG_CHECK_ERROR, fmt::format("\t{} value of {} bytes, {} expected",
                                                 typeCodeName(col.colType), have, need));
}

// Folds only ASCII letters of a to lower case. lower is compared as it stands, so it must already
// be lower case.
bool equalsNoCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool isBooleanBit(const Column& col) { return equalsNoCase(col.typeName, "boolean"); }

std::int64_t firstByteValue(const Column& col, proto::ByteView bytes) {
  if (bytes.empty()) return 0;
  // BOOLEAN reads its byte unsigned and the others signed: 0xFF gives 255 for BOOLEAN and -1 for
  // BIT or TINYINT.
  if (col.colType == BOOLEAN) return bytes[0];
  return static_cast<std::int8_t>(bytes[0]);
}

sqldb::Result<std::int64_t> readInteger(const Column& col, proto::ByteView bytes) {
  // Bytes beyond the width are ignored. Any type other than SMALLINT or INT loads 8 bytes.
  const std::size_t width = fixedWidth(col.colType);
  if (bytes.size() < width) return sqldb::fail(shortValue(col, bytes.size(), width));
  switch (col.colType) {
    case SMALLINT: return proto::codec::load<std::int16_t>(bytes.data());
    case INT: return proto::codec::load<std::int32_t>(bytes.data());
    default: return proto::codec::load<std::int64_t>(bytes.data());
  }
}

sqldb::Result<double> readFloating(const Column& col, proto::ByteView bytes) {
  const std::size_t width = fixedWidth(col.colType);
  if (bytes.size() < width) return sqldb::fail(shortValue(col, bytes.size(), width));
  if (col.colType == REAL) return static_cast<double>(proto::codec::load<float>(bytes.data()));
  return proto::codec::load<double>(bytes.data());
}

sqldb::Result<std::string_view> decodeChars(proto::ByteView bytes, const ValueSettings& s) {
  // An empty value decodes to an empty view without consulting the charset or the connection.
  if (bytes.empty()) return std::string_view();
  const std::string_view charset = s.sessionCharset();
  if (s.text) return proto::decodeTextShared(bytes, charset, *s.text);
  // Without a connection there is no shared buffer; UTF-8 passes through.
  if (charset == "UTF-8") {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR, "\tno connection to decode text with"));
}

}  // namespace dm::types::detail
