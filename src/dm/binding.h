#pragma once
// Argument binding and column decoding of the statement layer.
//
// bindArgs chooses the value of every parameter marker (by name first, then
// by position) and fails with ECGO_UNBINDED_PARAMETER when a marker gets no
// argument at all, so a short argument list never binds NULL by accident.
// encodeArg turns one generic value into its wire form and the bind
// descriptor for it: 64-bit integers as BIGINT, floats as DOUBLE, booleans
// as BIT, texts as VARCHAR in the session encoding, byte strings as
// VARBINARY, unchanged. decodeColumn turns one received value back into a
// generic value; character columns come back as UTF-8 text (CHAR without its
// blank padding), integer columns as signed 64-bit integers (TINYINT is a
// signed byte).
//
// Kinds whose conversions live elsewhere (decimals, dates and times,
// intervals, large objects, object types) answer ECGO_UNSUPPORTED_TYPE with
// "not supported yet" in the detail.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/text_codec.h"
#include "dm/session/descriptor_wire.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_requests.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm {

// The session's text conversion: charset and the connection's reusable state.
struct TextCodec {
  std::string charset = "UTF-8";
  proto::TextConnection* conn = nullptr;
};

// Longest character value an input parameter takes.
inline constexpr std::size_t kMaxBindString = 8188;

// The argument for each of `params`, in marker order: the first argument
// whose non-empty name equals the parameter's name ignoring case, else the
// argument at the same position. Fails with ECGO_UNBINDED_PARAMETER when
// there is neither (an output-only parameter takes NULL instead).
sqldb::Result<std::vector<const sqldb::Value*>> bindArgs(
    std::span<const session::ServerParamDesc> params, std::span<const sqldb::NamedValue> args);

// Encodes `value` for `server`; fills `bind` (the descriptor sent) and
// returns the wire value. Texts longer than kMaxBindString bytes fail with
// ECGO_STRING_CUT; a text's precision is raised to the next of 2047, 4094,
// 6141, 8188 that holds it.
sqldb::Result<session::BindValue> encodeArg(const sqldb::Value& value,
                                            const session::ServerParamDesc& server,
                                            session::BindDesc& bind, const TextCodec& text);

// Decodes the received bytes of `column` (none: NULL).
sqldb::Result<sqldb::Value> decodeColumn(const session::ColumnDesc& column,
                                         const session::Value& bytes, const TextCodec& text);

}  // namespace dm
