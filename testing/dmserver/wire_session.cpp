/*
 * Serves one client connection. run() negotiates charset, compression, CRC, encryption and TLS in
 * startup(), checks the user in login(), and then answers one request frame at a time until a read
 * or a send fails. Every request is read into buf_, dispatched by the command code at offset 4,
 * and answered in the same buf_ through send(), which applies the configured latency, delays and
 * faults. Statements live in statements_ by handle: prepare and execute fill an OpenStatement's
 * stmt and rows, and fetch and more-results read the EncodedRows kept from its last query. Text
 * moves between the session charset and UTF-8 through to_utf8 and to_session.
 */
#include "wire_session.h"

#include <openssl/crypto.h>

#include <chrono>
#include <thread>

#include "dm/proto/text_codec.h"
#include "dm/security/big_num.h"
#include "dm/security/dh_key.h"
#include "dm/security/symm_cipher.h"
#include "dm/session/command.h"
#include "dm/session/exec_result.h"
#include "dm/session/login_message.h"
#include "dm/session/message.h"
#include "dm/session/startup_message.h"
#include "dm/session/statement_requests.h"
#include "dm/types/type_code.h"
#include "dmserver/exact_values.h"
#include "dmserver/cluster.h"
#include "dmserver/describe_type.h"
#include "dmserver/literal_mode.h"

namespace dmserver {

using dm::proto::ByteView;
using dm::session::FrameCodec;
namespace cmd = dm::session;

namespace {

namespace t = dm::types;

// Used when the configuration sets no row limit per window.
constexpr std::int32_t kMaxWindowRows = 32767;  // the first window's count is 16-bit

ByteView view(std::string_view s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::int16_t sql_type_of(StatementKind kind, bool has_columns) {
  // A block answers as a procedure does, with or without a result.
  if (kind == StatementKind::block) return cmd::kSqlProcedure;
  // Unlike the wire:: variant, a block or CALL reports as a procedure; a block does so even when
  // it returns columns.
  if (has_columns) return cmd::kSqlSelect;
  switch (kind) {
    case StatementKind::query: return cmd::kSqlSelect;
    case StatementKind::insert: return cmd::kSqlInsert;
    case StatementKind::update:
    case StatementKind::merge: return cmd::kSqlUpdate;
    case StatementKind::delete_: return cmd::kSqlDelete;
    case StatementKind::set_schema: return cmd::kSqlSetSchema;
    case StatementKind::call: return cmd::kSqlProcedure;
    case StatementKind::create_schema:
    case StatementKind::ddl: return cmd::kSqlDdl;
    case StatementKind::transaction:
    case StatementKind::session_setting:
    case StatementKind::block:
    case StatementKind::other: break;
  }
  return cmd::kSqlOther;
}

// What the engine binds for a value of `type` (texts still in the session
// encoding); a fixed-width value must come with its width.
SimResult<BindValue> decode_param(std::int32_t type, std::string_view bytes) {
  // Exact codes are decoded to their text first, before any fixed-width handling.
  if (is_exact_code(type)) {
    auto text = decode_exact(type, bytes);
    if (!text) {
      return server_fail(errc::kBadMessage, "malformed parameter of type " + std::to_string(type));
    }
    // Bytes keep a decimal's digits from the column's numeric affinity.
    if (type == t::DECIMAL) return BindValue::bytes(std::move(*text));
    return BindValue::text(std::move(*text));
  }
  // The width matters only to the numeric types that break out of the switch below.
  const std::size_t width = t::fixedWidth(type);
  switch (type) {
    case t::CHAR:
    case t::VARCHAR2:
    case t::VARCHAR:
    case t::CLOB:
    case t::NULL_TYPE:
    case t::UNKNOWN: return BindValue::text(std::string(bytes));
    case t::BINARY:
    case t::VARBINARY:
    case t::BLOB:
    // User-defined types are stored in the byte form they are bound in.
    case t::ARRAY:
    case t::SARRAY:
    case t::CLASS:
    case t::RECORD: return BindValue::bytes(std::string(bytes));
    case t::BIT:
    case t::TINYINT:
    case t::BOOLEAN:
    case t::SMALLINT:
    case t::INT:
    case t::BIGINT:
    case t::REAL:
    case t::DOUBLE: break;
    default:
      return server_fail(errc::kUnsupportedType,
                         "dmsim does not take parameters of type " + std::to_string(type));
  }
  // Fixed-width values must match exactly; a BIGINT with 4 bytes is rejected.
  if (bytes.size() != width) {
    return server_fail(errc::kBadMessage, "parameter of type " + std::to_string(type) + " with " +
                                              std::to_string(bytes.size()) + " bytes");
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  using dm::proto::codec::load;
  switch (type) {
    case t::SMALLINT: return BindValue::integer(load<std::int16_t>(p));
    case t::INT: return BindValue::integer(load<std::int32_t>(p));
    case t::BIGINT: return BindValue::integer(load<std::int64_t>(p));
    case t::REAL: return BindValue::real(load<float>(p));
    case t::DOUBLE: return BindValue::real(load<double>(p));
    // BIT, TINYINT and BOOLEAN arrive here and are read as one signed byte.
    default: return BindValue::integer(load<std::int8_t>(p));
  }
}

// Upper-cases byte by byte, so "sysdba" from the client matches a configured user "SYSDBA".
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

WireSession::WireSession(const ServerConfig& config, Engine& engine, ActivityLog& activity,
                         SSL_CTX* tls, ServerTransport& transport, std::uint64_t id)
    : config_(config),
      engine_(engine),
      activity_(activity),
      tls_(tls),
      transport_(transport),
      id_(id),
      lobs_(config.charset) {}

WireSession::~WireSession() {
  statements_.clear();  // statements go before the engine session they belong to
  session_.reset();
}

std::string WireSession::to_utf8(std::string_view bytes) const {
  // Identity for UTF-8. When decoding fails, the raw bytes are passed on unchanged; to_session
  // does the same in the other direction.
  if (config_.charset == "UTF-8") return std::string(bytes);
  auto text = dm::proto::decodeText(view(bytes), config_.charset, nullptr);
  return text ? *text : std::string(bytes);
}

std::string WireSession::to_session(std::string_view utf8) const {
  if (config_.charset == "UTF-8") return std::string(utf8);
  auto bytes = dm::proto::encodeText(utf8, config_.charset, nullptr);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string(utf8);
}

void WireSession::run() {
  // Each stage returns false once the connection is over; serve_one returns false on a read or
  // send failure or a configured close.
  if (!startup()) return;
  if (!login()) return;
  while (serve_one()) {
  }
}

bool WireSession::send() {
  // Configured latency and delay_ms add up when both are set.
  if (config_.latency.count() > 0) std::this_thread::sleep_for(config_.latency);
  if (config_.faults.delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.faults.delay_ms));
  // The checksum is corrupted only after seal() has computed it. started_ keeps the startup
  // response intact.
  if (!codec_.seal(buf_)) return false;
  if (config_.faults.corrupt_checksum && started_) {
    // The check byte, or the last byte of the CRC trailer.
    std::size_t at = codec_.mode().crc ? buf_.length() - 1 : 19;
    buf_.data()[at] ^= 0x5A;
  }
  if (!transport_.write_all(std::span<const std::uint8_t>(buf_.data(), buf_.length())))
    return false;
  ++responses_;
  // Counts this response too: with close_after_frames at 3, the third response is sent, then the
  // transport closes and the session ends.
  if (config_.faults.close_after_frames > 0 && responses_ >= config_.faults.close_after_frames) {
    transport_.close();
    return false;
  }
  return true;
}

bool WireSession::send_error(std::int16_t command, std::int32_t handle, std::int32_t code,
                             const std::string& text) {
  // A login failure is logged as a refusal for the user named so far; every other failure is
  // logged as a failed request.
  if (command == cmd::CMD_LOGIN) {
    activity_.login_refused(id_, login_user_, code, text);
  } else {
    activity_.request_failed(id_, command, code, text);
  }
  dm::session::write_error_response(buf_, command, handle, code, to_session(text));
  return send();
}

bool WireSession::send_empty(std::int16_t command, std::int32_t handle) {
  dm::session::write_empty_response(buf_, command, handle);
  return send();
}

bool WireSession::startup() {
  if (!codec_.read(transport_, buf_)) return false;
  // The command code sits at offset 4 of the frame; anything but STARTUP ends the connection
  // without an answer.
  auto command = buf_.getInt16At(4);
  if (!command || *command != cmd::CMD_STARTUP) return false;
  engine_.log().record(id_, cmd::CMD_STARTUP, {});
  auto req = dm::session::read_startup_request(buf_);
  if (!req) return false;

  dm::session::StartupResponse resp;
  resp.ssl_encrypt = config_.tls;
  resp.charset = dm::session::charset_code(config_.charset);
  resp.compress = config_.compress;
  resp.compress_id = static_cast<std::uint8_t>(config_.compress_id);
  resp.crc = config_.crc;
  resp.new_client_type = true;
  resp.msg_version = 8;
  resp.server_version = config_.server_version;
  // Bulk result sets are used only when the client asks for them, and that choice holds for the
  // whole session.
  bdta_ = req->is_bdta_rs;
  resp.is_bdta_rs = bdta_;

  if (config_.encrypt != EncryptMode::none) {
    // Encryption needs the client's 64-byte public value; without it the startup is refused.
    if (req->public_key.size() != 64) {
      send_error(cmd::CMD_STARTUP, 0, errc::kLoginRefused, "服务器要求加密, 客户端未提供密钥");
      return false;
    }
    auto key = dm::security::NewClientKeyPair();
    if (!key) return false;
    std::vector<std::uint8_t> pub = dm::security::Bn2Bytes(key->y, 64);
    auto session_key = dm::security::ComputeSessionKey(*key, view(req->public_key));
    if (!session_key) {
      send_error(cmd::CMD_STARTUP, 0, errc::kLoginRefused, session_key.error().text());
      return false;
    }
    // Password-only encryption is announced by a public value without a
    // cipher id, and then always uses the default cipher.
    std::int32_t id =
        config_.encrypt == EncryptMode::all ? config_.cipher_id : dm::security::kDefaultCipherId;
    auto cipher = dm::security::NewSymmCipher(id, *session_key);
    if (!cipher) {
      send_error(cmd::CMD_STARTUP, 0, errc::kLoginRefused, cipher.error().text());
      return false;
    }
    cipher_ = std::move(*cipher);
    resp.public_key.assign(pub.begin(), pub.end());
    if (config_.encrypt == EncryptMode::all) resp.cipher_id = id;
  }
  // The startup response goes out in the plain frame mode. CRC, compression and the cipher apply
  // only from the next frame on.
  dm::session::write_startup_response(buf_, resp);
  if (!send()) return false;
  started_ = true;

  dm::session::FrameMode mode;
  mode.crc = config_.crc;
  mode.compress = config_.compress;
  mode.compress_id = config_.compress_id;
  mode.cipher = config_.encrypt == EncryptMode::all ? cipher_.get() : nullptr;
  codec_.set_mode(mode);
  // tls values 1 and 2 both start TLS after the startup response; they differ only in the flag
  // passed to accept_tls.
  if (config_.tls == 1 || config_.tls == 2) {
    if (!transport_.accept_tls(tls_, config_.tls == 1)) return false;
  }
  return true;
}

bool WireSession::login() {
  if (!codec_.read(transport_, buf_)) return false;
  auto command = buf_.getInt16At(4);
  if (!command || *command != cmd::CMD_LOGIN) return false;
  engine_.log().record(id_, cmd::CMD_LOGIN, {});
  // Only login-only encryption decrypts the password here; with EncryptMode::all the frame codec
  // already carries the cipher.
  const dm::security::Cipher* pwd = config_.encrypt == EncryptMode::login ? cipher_.get() : nullptr;
  auto req = dm::session::read_login_request(buf_, pwd);
  if (!req) {
    send_error(cmd::CMD_LOGIN, 0, errc::kBadMessage, "无效的登录请求");
    return false;
  }
  // Set before the refuse check so that refusals are logged against the user.
  login_user_ = upper(to_utf8(req->user));
  if (config_.faults.refuse_login) {
    send_error(cmd::CMD_LOGIN, 0, errc::kLoginRefused, "服务器拒绝登录");
    return false;
  }
  const std::string& user = login_user_;
  std::string password = to_utf8(req->password);
  auto it = config_.users.find(user);
  // The size check comes first, because CRYPTO_memcmp compares only password.size() bytes; it does
  // so without stopping at the first difference. An unknown user fails the same way as a wrong
  // password.
  bool ok = it != config_.users.end() && it->second.size() == password.size() &&
            CRYPTO_memcmp(it->second.data(), password.data(), password.size()) == 0;
  if (!ok) {
    send_error(cmd::CMD_LOGIN, 0, errc::kLoginFailed, "用户名或密码错误");
    return false;
  }
  // The user's schema is created before the engine session that uses it.
  if (!engine_.create_schema(user)) {
    send_error(cmd::CMD_LOGIN, 0, errc::kGeneral, "cannot create the user's schema");
    return false;
  }
  session_ = std::make_unique<EngineSession>(engine_, user);
  activity_.logged_in(id_, user);

  dm::session::LoginResponse resp;
  resp.max_row_size = 65536;
  resp.db_timezone = config_.time_zone;
  resp.ddl_auto_commit = true;
  resp.iso_level = 1;
  resp.case_sensitive = true;
  const MemberState state = member_state(config_);
  resp.svr_mode = state.mode;
  resp.svr_stat = state.status;
  resp.new_lob_flag = true;
  resp.backslash_escape = config_.literals.backslash_escape;
  resp.const_para_opt = config_.literals.const_para_opt;
  resp.instance_name = "DMSIM";
  resp.schema = to_session(user);
  resp.db_name = "DAMENG";
  resp.session_id = static_cast<std::int64_t>(id_);
  dm::session::write_login_response(buf_, resp);
  return send();
}

bool WireSession::serve_one() {
  if (!codec_.read(transport_, buf_)) return false;
  // Handle at offset 0, command at offset 4. A short frame gives command -1, which falls through
  // to the refusal at the end.
  std::int32_t handle = buf_.getInt32At(0).value_or(0);
  std::int16_t command = buf_.getInt16At(4).value_or(-1);
  switch (command) {
    case cmd::CMD_ALLOC_STMT: {
      engine_.log().record(id_, command, {});
      // Handles are numbered per session from next_handle_; freeing one does not make its number
      // available again.
      std::int32_t h = next_handle_++;
      statements_[h] = OpenStatement{};
      dm::session::write_alloc_stmt_response(buf_, h, false);
      return send();
    }
    case cmd::CMD_FREE_STMT:
      engine_.log().record(id_, command, {});
      // Freeing an unknown handle still gets an empty answer.
      statements_.erase(handle);
      return send_empty(command, handle);
    case cmd::CMD_PREPARE: return on_prepare(handle);
    case cmd::CMD_EXECUTE:
    case cmd::CMD_EXECUTE2: return on_execute(command, handle);
    case cmd::CMD_EXECUTE_OPT: return on_execute_opt(handle);
    case cmd::CMD_FETCH: return on_fetch(handle);
    case cmd::CMD_ROLLBACK: {
      engine_.log().record(id_, command, {});
      auto undone = session_->rollback();
      if (!undone) return send_error(command, handle, undone.error().code, undone.error().text);
      return send_empty(command, handle);
    }
    case cmd::CMD_LOB_LENGTH:
    case cmd::CMD_LOB_READ:
    case cmd::CMD_PRE_EXEC:
    case cmd::CMD_PUT_DATA: return on_lob_request(command, handle);
    case cmd::CMD_MORE_RESULTS: return on_more_results(handle);
    default:
      engine_.log().record(id_, command, {});
      return send_error(command, handle, errc::kBadMessage,
                        "dmsim does not answer command " + std::to_string(command));
  }
}

bool WireSession::on_prepare(std::int32_t handle) {
  auto req = dm::session::read_prepare_request(buf_);
  if (!req) return send_error(cmd::CMD_PREPARE, handle, errc::kBadMessage, req.error().text());
  std::string sql = to_utf8(req->sql);
  engine_.log().record(id_, cmd::CMD_PREPARE, sql);
  auto it = statements_.find(handle);
  if (it == statements_.end())
    return send_error(cmd::CMD_PREPARE, handle, errc::kInvalidHandle, "无效的语句句柄");
  OpenStatement& os = it->second;
  // Describe-type calls take their own path, unless they are sent for direct execution.
  if (is_describe_type_call(sql) && !req->exec_direct) return prepare_describe_type(handle, os);
  os.describe_type = false;
  // Earlier results and statement are dropped first, so a failed prepare leaves the handle with
  // nothing executable.
  os.rows.reset();
  os.stmt.reset();
  session_->set_auto_commit(req->auto_commit);
  auto stmt = session_->prepare(readable(sql));
  if (!stmt) return send_error(cmd::CMD_PREPARE, handle, stmt.error().code, stmt.error().text);
  os.stmt = std::move(*stmt);
  // Direct execution prepares and runs in one round trip, and only without parameter markers; it
  // runs once with an empty row.
  if (req->exec_direct) {
    if (os.stmt->param_count() != 0)
      return send_error(cmd::CMD_PREPARE, handle, errc::kParamCount, "参数个数不匹配");
    return execute_and_answer(cmd::CMD_PREPARE, handle, os, {{}});
  }
  dm::session::PrepareResponse resp;
  const auto& cols = os.stmt->columns();
  resp.retSqlType = sql_type_of(os.stmt->kind(), !cols.empty());
  resp.params = param_descs(*os.stmt);
  resp.columns = column_descs(cols);
  resp.trxStatus = session_->trx_status();
  dm::session::write_prepare_response(buf_, handle, resp, false);
  return send();
}

bool WireSession::on_execute(std::int16_t command, std::int32_t handle) {
  engine_.log().record(id_, command, {});
  auto it = statements_.find(handle);
  // A handle qualifies only once it holds a prepared statement or a describe-type call.
  if (it == statements_.end() || (!it->second.stmt && !it->second.describe_type))
    return send_error(command, handle, errc::kInvalidHandle, "无效的语句句柄");
  auto req = dm::session::read_execute_request(buf_);
  if (!req) return send_error(command, handle, errc::kBadMessage, req.error().text());
  if (it->second.describe_type) return answer_describe_type(command, handle, *req);
  std::vector<std::vector<BindValue>> rows;
  for (const auto& raw : req->rows) {
    std::vector<BindValue> row;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const dm::session::BindDesc& d = req->params[i];
      using Kind = dm::session::BindValue::Kind;
      // A streamed LOB parameter is tried first. The outer result carries errors, the inner
      // optional says whether the value was a LOB at all.
      auto lob = lob_param(handle, i, d.colType, raw[i]);
      if (!lob) return send_error(command, handle, lob.error().code, lob.error().text);
      if (*lob) {
        row.push_back(std::move(**lob));
        continue;
      }
      if (raw[i].kind == Kind::null) {
        row.push_back(BindValue::null_value());
        continue;
      }
      // Any kind other than null or bytes is refused.
      if (raw[i].kind != Kind::bytes)
        return send_error(command, handle, errc::kUnsupportedType,
                          "dmsim takes no cursor or LOB locator parameters");
      auto v = bind_value(d.colType, raw[i].bytes);
      if (!v) return send_error(command, handle, v.error().code, v.error().text);
      row.push_back(std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  // A request without parameter rows still executes the statement once.
  if (rows.empty()) rows.emplace_back();
  session_->set_auto_commit(req->auto_commit);
  return execute_and_answer(command, handle, it->second, std::move(rows),
                            req->continue_batch_on_error);
}

bool WireSession::on_execute_opt(std::int32_t handle) {
  std::int16_t command = cmd::CMD_EXECUTE_OPT;
  auto req = dm::session::read_execute_opt_request(buf_);
  if (!req) return send_error(command, handle, errc::kBadMessage, req.error().text());
  std::string sql = to_utf8(req->sql);
  engine_.log().record(id_, command, sql);
  std::vector<BindValue> row;
  // Parameters are decoded before the handle is checked, so a bad value is reported even on an
  // unknown handle.
  for (const dm::session::OptParameter& p : req->opt_params) {
    const auto bytes = req->opt_params.value(p);
    if (!bytes) {
      row.push_back(BindValue::null_value());
      continue;
    }
    auto v = bind_value(p.tp, *bytes);
    if (!v) return send_error(command, handle, v.error().code, v.error().text);
    row.push_back(std::move(*v));
  }
  auto it = statements_.find(handle);
  if (it == statements_.end())
    return send_error(command, handle, errc::kInvalidHandle, "无效的语句句柄");
  // Prepare and execute happen in one request, which replaces whatever the handle held, and always
  // with exactly one row.
  auto stmt = session_->prepare(readable(sql));
  if (!stmt) return send_error(command, handle, stmt.error().code, stmt.error().text);
  it->second.rows.reset();
  it->second.describe_type = false;
  it->second.stmt = std::move(*stmt);
  session_->set_auto_commit(req->exec.auto_commit);
  return execute_and_answer(command, handle, it->second, {row});
}

std::string WireSession::readable(const std::string& sql) const {
  return config_.literals.backslash_escape ? standard_literals(sql) : sql;
}

SimResult<BindValue> WireSession::bind_value(std::int32_t type, std::string_view bytes) const {
  auto v = decode_param(type, bytes);
  // Only text is converted to UTF-8, so DECIMAL digits and user-defined types keep their received
  // bytes.
  if (v && v->kind == BindValue::Kind::text) v->s = to_utf8(v->s);
  return v;
}

std::vector<dm::session::ColumnDesc> WireSession::column_descs(
    const std::vector<Column>& cols) const {
  std::vector<dm::session::ColumnDesc> out;
  out.reserve(cols.size());
  for (const Column& c : cols) {
    dm::session::ColumnDesc d;
    d.colType = c.type.code;
    d.prec = c.type.prec;
    d.scale = c.type.scale;
    d.nullable = c.nullable;
    // Only the column name is converted to the session charset; type, table and schema names are
    // sent as stored.
    d.name = to_session(c.name);
    d.typeName = c.type.type_name;
    d.tableName = c.table;
    d.schemaName = c.schema;
    // Carries a user-defined type's received description, which the type's column keeps.
    d.typeDescription = c.type.description;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<dm::session::ServerParamDesc> WireSession::param_descs(const Statement& stmt) const {
  // A marker filling a known column takes that column's type, as binding;
  // any other is only advisory, and the bound value decides. A user-defined
  // type is not described, as it would need its description.
  const auto n = static_cast<std::size_t>(stmt.param_count());
  std::vector<dm::session::ServerParamDesc> out(n);
  const std::vector<ColumnType>& types = stmt.param_types();
  for (std::size_t i = 0; i < n; ++i) {
    dm::session::ServerParamDesc& d = out[i];
    d.colType = t::UNKNOWN;
    d.nullable = true;
    // typeFlag 1 marks a parameter described by its column type, and 2 the advisory default.
    d.typeFlag = 2;
    // Markers past the end of param_types stay UNKNOWN.
    if (i < types.size() && types[i].description.empty()) {
      d.colType = types[i].code;
      d.prec = types[i].prec;
      d.scale = types[i].scale;
      d.typeName = types[i].type_name;
      d.typeFlag = 1;
    }
  }
  return out;
}

std::size_t WireSession::window_rows(const EncodedRows& rows, std::size_t first,
                                     std::size_t hint) const {
  std::size_t max_rows = config_.window_rows > 0 ? config_.window_rows : kMaxWindowRows;
  // The budget is the larger of the configured size and the client's hint: with 32768 configured
  // and a 100000 hint, 100000 bytes.
  std::size_t budget = std::max(config_.window_bytes, hint);
  return rows.window(first, budget, max_rows);
}

bool WireSession::execute_and_answer(std::int16_t command, std::int32_t handle, OpenStatement& os,
                                     std::vector<std::vector<BindValue>> rows,
                                     bool continue_on_error) {
  std::vector<std::int64_t> counts;
  std::vector<dm::session::execRetInfo::BatchError> rejected;
  ExecOutcome total;
  total.kind = os.stmt->kind();
  // The previous results are released even when this execution is refused.
  os.rows.reset();
  // The check uses read_only_ as it stood before this statement, so a call that changes it is
  // judged by the earlier setting.
  if (auto refused = refuse_statement(config_, os.stmt->kind(), read_only_))
    return send_error(command, handle, refused->code, refused->text);
  if (auto on = session_readonly_call(os.stmt->text())) read_only_ = *on;
  for (auto& row : rows) {
    // Moved: a streamed LOB parameter is not copied once more.
    auto bound = os.stmt->bind(std::move(row));
    if (!bound) return send_error(command, handle, bound.error().code, bound.error().text);
    // Each row gets a fresh sink, so a query run for several rows keeps only the last row's
    // results.
    auto sink = std::make_unique<EncodedRows>(config_.charset, config_.time_zone, &lobs_);
    auto done = os.stmt->execute(*sink);
    // In a batch with continue-on-error, a failing row is recorded by its index and counted as -3,
    // and the next row runs. Otherwise the first error ends the request.
    if (!done && continue_on_error && rows.size() > 1) {
      rejected.push_back({static_cast<std::int32_t>(counts.size()), done.error().code,
                          to_session(done.error().text)});
      counts.push_back(-3);
      continue;
    }
    if (!done) return send_error(command, handle, done.error().code, done.error().text);
    counts.push_back(done->update_count);
    total.kind = done->kind;
    // Update counts add up over the batch; rowid, schema and setting come from the last row that
    // succeeded.
    total.update_count += done->update_count;
    total.last_rowid = done->last_rowid;
    total.schema = done->schema;
    total.setting = done->setting;
    if (os.stmt->is_query()) os.rows = std::move(sink);
  }
  dm::session::ExecResponse resp;
  resp.bulk = bdta_;
  resp.trxStatus = session_->trx_status();
  // A query answers with its rows. Anything else answers with counts, and with session text for a
  // schema change or a session setting.
  if (os.rows) {
    answer_rows(resp, *os.rows, sql_type_of(os.stmt->kind(), true));
  } else {
    resp.retSqlType = sql_type_of(total.kind, false);
    resp.updateCount = total.update_count;
    resp.rowid = total.last_rowid;
    if (resp.retSqlType == cmd::kSqlSetSchema) resp.sessionText = to_session(total.schema);
    if (total.setting) {
      // A session setting overrides the statement type with its own.
      resp.retSqlType = total.setting->sql_type;
      resp.sessionText = to_session(total.setting->format);
      resp.dateLanguage = total.setting->language;
    }
    if (rows.size() > 1) resp.updateCounts = std::move(counts);
    resp.batchErrors = std::move(rejected);
  }
  dm::session::write_exec_response(buf_, command, handle, resp);
  return send();
}

void WireSession::answer_rows(dm::session::ExecResponse& resp, EncodedRows& rs,
                              std::int16_t sql_type) {
  // The first window always starts at row 0 with no client hint, so its budget is the configured
  // window size.
  const std::size_t n = window_rows(rs, 0, 0);
  resp.retSqlType = sql_type;
  // In a result response the update count carries the total number of rows.
  resp.updateCount = static_cast<std::int64_t>(rs.size());
  resp.columns = column_descs(rs.cols());
  // The bulk layout's first window carries the row id as block column 0;
  // fetched blocks never do.
  if (bdta_) resp.rowidColumn = 0;
  // Written after this block ends: the window's size travels by value.
  resp.writeRows = [this, &rs, n](dm::proto::PacketBuffer& buf) {
    // rs is captured by reference and must still be alive when the writer runs; the statement's
    // rows own it. An empty window falls back to the row layout, which writes nothing.
    return bdta_ && n > 0 ? rs.append_bulk(buf, 0, n, true) : rs.append(buf, 0, n);
  };
}

bool WireSession::on_more_results(std::int32_t handle) {
  const std::int16_t command = cmd::CMD_MORE_RESULTS;
  engine_.log().record(id_, command, {});
  // The mode is read at offset 20 of the request.
  const std::int16_t mode = buf_.getInt16At(20).value_or(-1);
  dm::session::ExecResponse resp;
  resp.retSqlType = cmd::kSqlProcedure;
  resp.bulk = bdta_;
  auto it = statements_.find(handle);
  // Mode 0 moves the statement on to the next result of its block; without
  // one the answer carries no result set.
  std::unique_ptr<EncodedRows> next;
  if (mode == 0 && it != statements_.end() && it->second.rows)
    next = it->second.rows->take_further();
  if (next) {
    it->second.rows = std::move(next);
    answer_rows(resp, *it->second.rows, cmd::kSqlProcedure);
  }
  dm::session::write_exec_response(buf_, command, handle, resp);
  return send();
}

bool WireSession::on_fetch(std::int32_t handle) {
  engine_.log().record(id_, cmd::CMD_FETCH, {});
  auto req = dm::session::read_fetch_request(buf_);
  auto it = statements_.find(handle);
  if (it == statements_.end() || !it->second.rows)
    return send_error(cmd::CMD_FETCH, handle, errc::kInvalidHandle, "没有打开的结果集");
  EncodedRows& rs = *it->second.rows;
  // A negative start position is treated as the end, so it yields zero rows, although the total is
  // still reported.
  std::size_t first = req.start_pos < 0 ? rs.size() : static_cast<std::size_t>(req.start_pos);
  std::size_t n =
      first < rs.size()
          ? window_rows(rs, first, static_cast<std::size_t>(std::max(req.bytes_hint, 0)))
          : 0;
  dm::session::write_fetch_response(
      buf_, handle, static_cast<std::int64_t>(rs.size()), [&](dm::proto::PacketBuffer& buf) {
        // Fetched windows start where the client asks, and their bulk blocks carry no row-id
        // column.
        return bdta_ && n > 0 ? rs.append_bulk(buf, first, n, false) : rs.append(buf, first, n);
      });
  return send();
}

}  // namespace dmserver
