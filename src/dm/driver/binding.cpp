/*
 * Converts between driver values and the wire forms of statement parameters and result columns. On
 * the way out, bindArgs matches arguments to the server's parameter descriptions and sentValues
 * unwraps DmOut values. serverParameters and chooseBinds then derive the bind types, encodeRow
 * writes the values, and bindDescs describes the binds. After execution, handOutputs stores
 * returned outputs in the DmOut destinations. encodeArg runs the same chain for a single value.
 * decodeColumn reads column bytes back into a value and creates its own text state when the codec
 * has none and the charset is not UTF-8.
 */
#include "dm/binding.h"

#include <fmt/core.h>

#include "dm/dm_out.h"
#include "dm/errors/dm_error.h"
#include "dm/types/off_row_binder.h"
#include "dm/types/read_value.h"
#include "dm/types/type_code.h"
#include "dm/types/wire_descriptor.h"
#include "dm/types/write_value.h"

namespace dm {
namespace {

namespace tc = dm::types;

// Only ASCII letters change, so name matching ignores case for ASCII alone.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Rounds an encoded length up to one of four fixed precisions: 3000 bytes gives 4094, and anything
// above 6140 gives 8188.
std::int32_t textPrecision(std::size_t len) {
  if (len <= 2046) return 2047;
  if (len <= 4093) return 4094;
  if (len <= 6140) return 6141;
  return 8188;
}

// A shared static null gives callers a reference even for a missing argument.
const sqldb::Value& orNull(const sqldb::Value* v) {
  static const sqldb::Value kNull{sqldb::Null{}};
  return v ? *v : kNull;
}

// The statement's own checks on an input character parameter once encoded.
sqldb::Result<void> checkText(tc::Parameter& bind, std::size_t len) {
  // Output and in-out parameters skip these checks.
  if (bind.ioType == tc::IO_OUT || bind.ioType == tc::IO_INOUT) return sqldb::ok();
  if (bind.colType < tc::CHAR || bind.colType > tc::VARCHAR) return sqldb::ok();
  if (len > kMaxBindString) {
    return sqldb::fail(dm::raise(ECGO_STRING_CUT, fmt::format("\t{} bytes", len)));
  }
  // Precision is only ever raised: prec 10 with 50 encoded bytes becomes 2047.
  if (static_cast<std::size_t>(bind.prec) < len) bind.prec = textPrecision(len);
  return sqldb::ok();
}

}  // namespace

types::ValueSettings valueSettings(const TextCodec& text) {
  types::ValueSettings s;
  s.text = text.conn;
  s.charset = text.charset;
  s.localTimezone = text.localTimezone;
  s.DbTimezone = text.DbTimezone;
  s.FormatDate = text.FormatDate;
  s.FormatTime = text.FormatTime;
  s.FormatTimestamp = text.FormatTimestamp;
  s.FormatTimeTZ = text.FormatTimeTZ;
  s.FormatTimestampTZ = text.FormatTimestampTZ;
  s.OracleDateLanguage = text.OracleDateLanguage;
  s.compatibleMode = text.compatibleMode;
  s.lobMode = text.lobMode;
  s.lobLocator = text.lobLocator;
  s.lobs = text.lobs;
  return s;
}

// Returns one slot per server parameter, pointing into `args`, so `args` must outlive the result.
// A case-insensitive name match wins, taking the first matching named argument. Otherwise the
// argument at the same position is used, even if its name belongs to another parameter. A slot may
// stay null only for an IO_OUT parameter.
sqldb::Result<std::vector<const sqldb::Value*>> bindArgs(
    std::span<const session::ServerParamDesc> params, std::span<const sqldb::NamedValue> args) {
  std::vector<const sqldb::Value*> out(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string name = upper(params[i].name);
    if (!name.empty()) {
      for (const auto& a : args) {
        if (!a.name.empty() && upper(a.name) == name) {
          out[i] = &a.value;
          break;
        }
      }
    }
    if (out[i] == nullptr && i < args.size()) out[i] = &args[i].value;
    if (out[i] == nullptr && params[i].ioType != tc::IO_OUT) {
      return sqldb::fail(dm::raise(ECGO_UNBINDED_PARAMETER,
                                   fmt::format("\tparameter {} of {} has no argument ({} given)",
                                               i + 1, params.size(), args.size())));
    }
  }
  return out;
}

// Each DmOut is replaced by a pointer to its input value; null and plain values pass through
// unchanged.
std::vector<const sqldb::Value*> sentValues(std::span<const sqldb::Value* const> args) {
  std::vector<const sqldb::Value*> out(args.begin(), args.end());
  for (auto& v : out) {
    if (const DmOut* o = v ? DmOut::of(*v) : nullptr) v = &o->in();
  }
  return out;
}

// When the server returned outputs, each OUT or INOUT parameter whose argument is a DmOut with a
// destination gets a decoded value. A missing or null output is read as empty bytes. The first
// decode failure stops the loop, leaving earlier destinations already written.
sqldb::Result<void> handOutputs(std::span<const session::Value> outs,
                                std::span<const types::Parameter> binds,
                                std::span<const sqldb::Value* const> args,
                                const types::ValueSettings& settings) {
  if (outs.empty()) return sqldb::ok();
  for (std::size_t i = 0; i < binds.size() && i < args.size(); ++i) {
    if (binds[i].ioType != tc::IO_OUT && binds[i].ioType != tc::IO_INOUT) continue;
    const DmOut* out = args[i] ? DmOut::of(*args[i]) : nullptr;
    if (out == nullptr || out->dest() == nullptr) continue;
    types::ValueBytes bytes;
    if (i < outs.size() && outs[i]) {
      bytes =
          proto::ByteView(reinterpret_cast<const std::uint8_t*>(outs[i]->data()), outs[i]->size());
    }
    SQLDB_ASSIGN_OR_RETURN(*out->dest(), tc::readOutputValue(binds[i], bytes, settings, true));
  }
  return sqldb::ok();
}

sqldb::Result<std::vector<types::Parameter>> serverParameters(
    std::span<const session::ServerParamDesc> params, const types::ValueSettings& settings) {
  std::vector<types::Parameter> out;
  out.reserve(params.size());
  for (const auto& p : params) {
    SQLDB_ASSIGN_OR_RETURN(auto converted, tc::parameterFromWire(p, settings));
    out.push_back(std::move(converted));
  }
  return out;
}

// A missing value counts as Null when picking the code. The direction is IO_IN unless the server
// gives a positive one.
sqldb::Result<std::vector<types::Parameter>> chooseBinds(
    std::span<const types::Parameter> server, std::span<const sqldb::Value* const> values) {
  std::vector<types::Parameter> binds(server.size());
  for (std::size_t i = 0; i < server.size(); ++i) {
    const sqldb::Value& v = orNull(i < values.size() ? values[i] : nullptr);
    SQLDB_ASSIGN_OR_RETURN(std::int32_t code, tc::naturalCode(v, server[i]));
    tc::InitParameter(binds[i]);
    tc::bindInParam(server[i], code, binds[i]);
    binds[i].ioType = server[i].ioType > 0 ? server[i].ioType : tc::IO_IN;
  }
  return binds;
}

// May raise a bind's precision through checkText, so bind descriptors must be built after this
// call, as encodeArg does. OffRow moves the value's binder into the row, and Locator sends the
// bytes as a LOB locator.
sqldb::Result<session::BindRow> encodeRow(std::span<const sqldb::Value* const> values,
                                          std::span<types::Parameter> binds,
                                          const types::ValueSettings& settings) {
  session::BindRow row;
  row.reserve(binds.size());
  proto::Bytes out;
  for (std::size_t i = 0; i < binds.size(); ++i) {
    const sqldb::Value& v = orNull(i < values.size() ? values[i] : nullptr);
    SQLDB_ASSIGN_OR_RETURN(tc::Written w, tc::writeValue(binds[i], v, settings, out));
    switch (w.form) {
      case tc::WireForm::Null: row.push_back(session::BindValue::null()); break;
      case tc::WireForm::Inline:
        SQLDB_RETURN_IF_ERROR(checkText(binds[i], out.size()));
        row.push_back(session::BindValue::of(std::string(out.begin(), out.end())));
        break;
      case tc::WireForm::OffRow:
        row.push_back(session::BindValue::streamed_from(std::move(w.binder)));
        break;
      case tc::WireForm::Locator:
        row.push_back(session::BindValue{session::BindValue::Kind::lob_locator,
                                         std::string(out.begin(), out.end()), 0, nullptr});
        break;
      case tc::WireForm::None:
        return sqldb::fail(dm::raise(
            ECGO_UNSUPPORTED_TYPE,
            fmt::format("\tparameter {} of type {}: not supported yet", i + 1, binds[i].colType)));
    }
  }
  return row;
}

sqldb::Result<std::vector<session::BindDesc>> bindDescs(std::span<const types::Parameter> binds,
                                                        const types::ValueSettings& settings) {
  std::vector<session::BindDesc> out;
  out.reserve(binds.size());
  for (const auto& b : binds) {
    SQLDB_ASSIGN_OR_RETURN(session::BindDesc d, tc::bindDescOf(b, settings.sessionCharset()));
    out.push_back(std::move(d));
  }
  return out;
}

// Runs the full encoding chain for one parameter. The descriptor is taken from binds[0] after
// encoding, so it reflects any raised precision.
sqldb::Result<session::BindValue> encodeArg(const sqldb::Value& value,
                                            const session::ServerParamDesc& server,
                                            session::BindDesc& bind, const TextCodec& text) {
  const types::ValueSettings settings = valueSettings(text);
  SQLDB_ASSIGN_OR_RETURN(auto params, serverParameters(std::span(&server, 1), settings));
  const sqldb::Value* values[] = {&value};
  SQLDB_ASSIGN_OR_RETURN(auto binds, chooseBinds(params, values));
  SQLDB_ASSIGN_OR_RETURN(auto row, encodeRow(values, binds, settings));
  SQLDB_ASSIGN_OR_RETURN(bind, tc::bindDescOf(binds[0], settings.sessionCharset()));
  return std::move(row[0]);
}

// The returned codec can point into `own`, so `own` must outlive every use of that codec.
TextCodec withOwnTextState(TextCodec text, std::unique_ptr<OwnTextState>& own) {
  if (text.conn == nullptr && text.charset != "UTF-8") {
    own = std::make_unique<OwnTextState>(text.charset);
    text.conn = own.get();
  }
  return text;
}

sqldb::Result<sqldb::Value> decodeColumn(const types::Column& c, const session::Value& bytes,
                                         const types::ValueSettings& settings) {
  types::ValueBytes view;
  // A null session value leaves the view empty.
  if (bytes)
    view = proto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  sqldb::Value v;
  SQLDB_RETURN_IF_ERROR(types::readColumn(c, view, settings, v));
  return v;
}

// Builds the column description afresh on each call, under a text state that lives only for this
// call.
sqldb::Result<sqldb::Value> decodeColumn(const session::ColumnDesc& column,
                                         const session::Value& bytes, const TextCodec& text) {
  std::unique_ptr<OwnTextState> own;
  const TextCodec codec = withOwnTextState(text, own);
  const types::ValueSettings settings = valueSettings(codec);
  SQLDB_ASSIGN_OR_RETURN(auto c, tc::columnFromWire(column, settings));
  return decodeColumn(c, bytes, settings);
}

}  // namespace dm
