#pragma once
// What the statement layer adds to the data-type layer when it binds
// arguments and reads columns.
//
// bindArgs chooses the value of every parameter marker (by name first, then
// by position) and fails with ECGO_UNBINDED_PARAMETER when a marker gets no
// argument at all, so a short argument list never binds NULL by accident.
//
// The type a parameter takes (types::naturalCode + types::bindInParam), the
// bytes of a value (types::writeValue) and the value of a received column
// (types::readValue) all come from dm/types. On top of them the statement
// layer applies its own parameter checks: an input character parameter
// longer than kMaxBindString bytes fails with ECGO_STRING_CUT, and one
// longer than its bind precision raises the precision to the next of 2047,
// 4094, 6141, 8188 that holds it. Large objects sent off the row become
// streamed values (their binder is the stream source), a server LOB passed
// back becomes its control data.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dm/proto/bytes.h"
#include "dm/proto/text_codec.h"
#include "dm/session/descriptor_wire.h"
#include "dm/session/exec_result.h"
#include "dm/session/statement_requests.h"
#include "dm/types/descriptor.h"
#include "dm/types/lob_channel.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm {

// What value conversion takes from the session: the text conversion (charset
// and the connection's reusable state) and the session's time zones.
struct TextCodec {
  std::string charset = "UTF-8";
  proto::TextConnection* conn = nullptr;
  std::int16_t localTimezone = 0;  // minutes east of UTC
  std::int16_t DbTimezone = 0;     // minutes
  // The session's date-time patterns (empty until the server reports them).
  std::string FormatDate{}, FormatTime{}, FormatTimestamp{}, FormatTimeTZ{}, FormatTimestampTZ{};
  std::int8_t OracleDateLanguage = 0;
  // LOB content left on the server is read through the connection.
  std::shared_ptr<types::LobChannel> lobs = nullptr;
  std::int32_t compatibleMode = 0;
  std::int32_t lobMode = 1;
  bool lobLocator = false;
};

// Reusable text-conversion state for one reader when the connection lends
// none; its effective character set is the one it was made with.
class OwnTextState final : public proto::TextConnection {
 public:
  explicit OwnTextState(std::string charset) : charset_(std::move(charset)) {}
  std::string_view effectiveCharset() const override { return charset_; }

 private:
  std::string charset_;
};

// `text`, with conversion state of its own (made in `own`) when it needs a
// conversion and the connection lends no state.
TextCodec withOwnTextState(TextCodec text, std::unique_ptr<OwnTextState>& own);

// The value settings of `text` (a view: `text` must outlive them).
types::ValueSettings valueSettings(const TextCodec& text);

// Longest character value an input parameter takes.
inline constexpr std::size_t kMaxBindString = 8188;

// The argument for each of `params`, in marker order: the first argument
// whose non-empty name equals the parameter's name ignoring case, else the
// argument at the same position. Fails with ECGO_UNBINDED_PARAMETER when
// there is neither (an output-only parameter takes NULL instead: nullptr).
sqldb::Result<std::vector<const sqldb::Value*>> bindArgs(
    std::span<const session::ServerParamDesc> params, std::span<const sqldb::NamedValue> args);

// The value each argument sends (nullptr: null): an output argument
// (DmOut) sends its `in`.
std::vector<const sqldb::Value*> sentValues(std::span<const sqldb::Value* const> args);

// Hands the output parameters of an execution back: for each parameter
// whose bind ioType is IO_OUT or IO_INOUT and whose argument is a DmOut,
// its received bytes (`outs`, by parameter position; none: NULL) decoded as
// an output parameter (types::readOutputValue) into the wrapper's
// destination. A response without output values (`outs` empty) hands back
// nothing. The first error ends it; destinations filled before it keep
// their values.
sqldb::Result<void> handOutputs(std::span<const session::Value> outs,
                                std::span<const types::Parameter> binds,
                                std::span<const sqldb::Value* const> args,
                                const types::ValueSettings& settings);

// The server's parameter descriptors as the data-type layer keeps them.
sqldb::Result<std::vector<types::Parameter>> serverParameters(
    std::span<const session::ServerParamDesc> params, const types::ValueSettings& settings);

// The bind descriptors of an execution, chosen from its first row of values
// (nullptr: null). Each parameter's ioType is the server's (IO_IN when the
// server left it unset).
sqldb::Result<std::vector<types::Parameter>> chooseBinds(
    std::span<const types::Parameter> server, std::span<const sqldb::Value* const> values);

// Encodes one row (nullptr: null) with the descriptors chosen for the
// execution; may raise a character parameter's precision (see above).
sqldb::Result<session::BindRow> encodeRow(std::span<const sqldb::Value* const> values,
                                          std::span<types::Parameter> binds,
                                          const types::ValueSettings& settings);

// The request form of the bind descriptors (object types described in the
// session encoding).
sqldb::Result<std::vector<session::BindDesc>> bindDescs(std::span<const types::Parameter> binds,
                                                        const types::ValueSettings& settings);

// One value for one parameter, start to end: choose the bind descriptor for
// `server`, encode, and fill `bind` with the descriptor sent.
sqldb::Result<session::BindValue> encodeArg(const sqldb::Value& value,
                                            const session::ServerParamDesc& server,
                                            session::BindDesc& bind, const TextCodec& text);

// Decodes the received bytes of `column` (none: NULL) with
// types::readValue, a CHAR value without its blank padding; a fixed-size
// value of any other width fails with ECGO_MSG_CHECK_ERROR.
sqldb::Result<sqldb::Value> decodeColumn(const types::Column& column, const session::Value& bytes,
                                         const types::ValueSettings& settings);

// The same for a column descriptor as received; without a connection's
// text state a non-UTF-8 session uses a state of its own for the call.
sqldb::Result<sqldb::Value> decodeColumn(const session::ColumnDesc& column,
                                         const session::Value& bytes, const TextCodec& text);

}  // namespace dm
