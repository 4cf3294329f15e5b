#include "wire_session.h"

#include <openssl/crypto.h>

#include <chrono>
#include <thread>

#include "dm/proto/text_codec.h"
#include "dm/security/big_num.h"
#include "dm/security/dh_key.h"
#include "dm/security/symm_cipher.h"
#include "dm/session/command.h"
#include "dm/session/login_message.h"
#include "dm/session/message.h"
#include "dm/session/startup_message.h"
#include "dm/session/statement_requests.h"

namespace dmserver {

using dm::proto::ByteView;
using dm::session::FrameCodec;
namespace cmd = dm::session;

namespace {

constexpr std::size_t kHeader = 64;
constexpr std::int32_t kMaxWindowRows = 32767;  // the first window's count is 16-bit

ByteView view(std::string_view s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

WireSession::WireSession(const ServerConfig& config, Engine& engine, ActivityLog& activity,
                         SSL_CTX* tls, ServerTransport& transport, std::uint64_t id)
    : config_(config), engine_(engine), activity_(activity), tls_(tls), transport_(transport),
      id_(id) {}

WireSession::~WireSession() {
  statements_.clear();  // statements go before the engine session they belong to
  session_.reset();
}

std::string WireSession::to_utf8(std::string_view bytes) const {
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
  if (!startup()) return;
  if (!login()) return;
  while (serve_one()) {
  }
}

bool WireSession::send() {
  if (config_.faults.delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.faults.delay_ms));
  if (!codec_.seal(buf_)) return false;
  if (config_.faults.corrupt_checksum && started_) {
    // The check byte, or the last byte of the CRC trailer.
    std::size_t at = codec_.mode().crc ? buf_.length() - 1 : 19;
    buf_.data()[at] ^= 0x5A;
  }
  if (!transport_.write_all(std::span<const std::uint8_t>(buf_.data(), buf_.length()))) return false;
  ++responses_;
  if (config_.faults.close_after_frames > 0 && responses_ >= config_.faults.close_after_frames) {
    transport_.close();
    return false;
  }
  return true;
}

bool WireSession::send_error(std::int16_t command, std::int32_t handle, std::int32_t code,
                             const std::string& text) {
  if (command == cmd::CMD_LOGIN) {
    activity_.login_refused(id_, login_user_, code, text);
  } else {
    activity_.request_failed(id_, command, code, text);
  }
  dm::session::write_error_response(buf_, command, handle, code, to_session(text));
  return send();
}

bool WireSession::send_empty(std::int16_t command, std::int32_t handle) {
  FrameCodec::begin(buf_);
  FrameCodec::finish_header(buf_, handle, command);
  return send();
}

bool WireSession::startup() {
  if (!codec_.read(transport_, buf_)) return false;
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
  bdta_ = req->is_bdta_rs;
  resp.is_bdta_rs = bdta_;

  if (config_.encrypt != EncryptMode::none) {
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
    std::int32_t id = config_.encrypt == EncryptMode::all ? config_.cipher_id
                                                          : dm::security::kDefaultCipherId;
    auto cipher = dm::security::NewSymmCipher(id, *session_key);
    if (!cipher) {
      send_error(cmd::CMD_STARTUP, 0, errc::kLoginRefused, cipher.error().text());
      return false;
    }
    cipher_ = std::move(*cipher);
    resp.public_key.assign(pub.begin(), pub.end());
    if (config_.encrypt == EncryptMode::all) resp.cipher_id = id;
  }
  dm::session::write_startup_response(buf_, resp);
  if (!send()) return false;
  started_ = true;

  dm::session::FrameMode mode;
  mode.crc = config_.crc;
  mode.compress = config_.compress;
  mode.compress_id = config_.compress_id;
  mode.cipher = config_.encrypt == EncryptMode::all ? cipher_.get() : nullptr;
  codec_.set_mode(mode);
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
  const dm::security::Cipher* pwd =
      config_.encrypt == EncryptMode::login ? cipher_.get() : nullptr;
  auto req = dm::session::read_login_request(buf_, pwd);
  if (!req) {
    send_error(cmd::CMD_LOGIN, 0, errc::kBadMessage, "无效的登录请求");
    return false;
  }
  login_user_ = upper(to_utf8(req->user));
  if (config_.faults.refuse_login) {
    send_error(cmd::CMD_LOGIN, 0, errc::kLoginRefused, "服务器拒绝登录");
    return false;
  }
  const std::string& user = login_user_;
  std::string password = to_utf8(req->password);
  auto it = config_.users.find(user);
  bool ok = it != config_.users.end() && it->second.size() == password.size() &&
            CRYPTO_memcmp(it->second.data(), password.data(), password.size()) == 0;
  if (!ok) {
    send_error(cmd::CMD_LOGIN, 0, errc::kLoginFailed, "用户名或密码错误");
    return false;
  }
  if (!engine_.create_schema(user)) {
    send_error(cmd::CMD_LOGIN, 0, errc::kGeneral, "cannot create the user's schema");
    return false;
  }
  session_ = std::make_unique<EngineSession>(engine_, user);
  activity_.logged_in(id_, user);

  dm::session::LoginResponse resp;
  resp.max_row_size = 65536;
  resp.ddl_auto_commit = true;
  resp.iso_level = 1;
  resp.case_sensitive = true;
  resp.svr_mode = config_.mode;
  resp.svr_stat = config_.status;
  resp.new_lob_flag = true;
  resp.instance_name = "DMSIM";
  resp.schema = to_session(user);
  resp.db_name = "DAMENG";
  resp.session_id = static_cast<std::int64_t>(id_);
  dm::session::write_login_response(buf_, resp);
  return send();
}

bool WireSession::serve_one() {
  if (!codec_.read(transport_, buf_)) return false;
  std::int32_t handle = buf_.getInt32At(0).value_or(0);
  std::int16_t command = buf_.getInt16At(4).value_or(-1);
  switch (command) {
    case cmd::CMD_ALLOC_STMT: {
      engine_.log().record(id_, command, {});
      std::int32_t h = next_handle_++;
      statements_[h] = OpenStatement{};
      return send_empty(command, h);
    }
    case cmd::CMD_FREE_STMT:
      engine_.log().record(id_, command, {});
      statements_.erase(handle);
      return send_empty(command, handle);
    case cmd::CMD_PREPARE: return on_prepare(handle);
    case cmd::CMD_EXECUTE:
    case cmd::CMD_EXECUTE2: return on_execute(command, handle);
    case cmd::CMD_EXECUTE_OPT: return on_execute_opt(handle);
    case cmd::CMD_FETCH: return on_fetch(handle);
    case cmd::CMD_ROLLBACK:
      engine_.log().record(id_, command, {});
      return send_empty(command, handle);
    case cmd::CMD_MORE_RESULTS:
      engine_.log().record(id_, command, {});
      FrameCodec::begin(buf_);
      write_exec_header(wire::kSqlCall, 0, 0, 0, 0, 0);
      FrameCodec::finish_header(buf_, handle, command);
      return send();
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
  os.rows.reset();
  os.stmt.reset();
  auto stmt = session_->prepare(sql);
  if (!stmt) return send_error(cmd::CMD_PREPARE, handle, stmt.error().code, stmt.error().text);
  os.stmt = std::move(*stmt);
  if (req->exec_direct) {
    if (os.stmt->param_count() != 0)
      return send_error(cmd::CMD_PREPARE, handle, errc::kParamCount, "参数个数不匹配");
    return execute_and_answer(cmd::CMD_PREPARE, handle, os, {{}});
  }
  FrameCodec::begin(buf_);
  const auto& cols = os.stmt->columns();
  buf_.putInt16At(20, wire::sql_type_of(os.stmt->kind(), !cols.empty()));
  buf_.putInt16At(22, static_cast<std::int16_t>(os.stmt->param_count()));
  buf_.putInt16At(24, static_cast<std::int16_t>(cols.size()));
  for (int i = 0; i < os.stmt->param_count(); ++i) wire::write_unknown_param(buf_);
  for (const Column& c : cols) {
    Column sc = c;
    sc.name = to_session(c.name);
    wire::write_column(buf_, sc);
  }
  FrameCodec::finish_header(buf_, handle, cmd::CMD_PREPARE);
  return send();
}

bool WireSession::on_execute(std::int16_t command, std::int32_t handle) {
  engine_.log().record(id_, command, {});
  auto it = statements_.find(handle);
  if (it == statements_.end() || !it->second.stmt)
    return send_error(command, handle, errc::kInvalidHandle, "无效的语句句柄");
  auto req = dm::session::read_execute_request(buf_);
  if (!req) return send_error(command, handle, errc::kBadMessage, req.error().text());
  std::vector<std::vector<BindValue>> rows;
  for (const auto& raw : req->rows) {
    std::vector<BindValue> row;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const dm::session::BindDesc& d = req->params[i];
      if (d.type_description.size() > 0 || d.colType == 117 || d.colType == 119 ||
          d.colType == 121 || d.colType == 122)
        return send_error(command, handle, errc::kUnsupportedType,
                          "dmsim does not take object-typed parameters");
      using Kind = dm::session::BindValue::Kind;
      if (raw[i].kind == Kind::null) {
        row.push_back(BindValue::null_value());
        continue;
      }
      if (raw[i].kind != Kind::bytes)
        return send_error(command, handle, errc::kUnsupportedType,
                          "dmsim takes no cursor or LOB locator parameters");
      wire::ParamDesc desc{d.ioType, d.colType, d.prec, d.scale};
      auto v = wire::decode_param(desc, raw[i].bytes);
      if (!v) return send_error(command, handle, v.error().code, v.error().text);
      if (v->kind == BindValue::Kind::text) v->s = to_utf8(v->s);
      row.push_back(std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) rows.emplace_back();
  return execute_and_answer(command, handle, it->second, rows);
}

bool WireSession::on_execute_opt(std::int32_t handle) {
  // Body: SQL and a zero byte, then each parameter's io type, type, precision
  // and scale, then one row of values.
  std::int16_t command = cmd::CMD_EXECUTE_OPT;
  auto nparams = buf_.getInt16At(21);
  const std::uint8_t* body = buf_.data() + kHeader;
  std::size_t len = buf_.length() - kHeader;
  std::size_t nul = 0;
  while (nul < len && body[nul] != 0) ++nul;
  if (!nparams || *nparams < 0 || nul == len)
    return send_error(command, handle, errc::kBadMessage, "malformed execute request");
  std::string sql = to_utf8(std::string_view(reinterpret_cast<const char*>(body), nul));
  engine_.log().record(id_, command, sql);
  buf_.setOffset(kHeader + nul + 1);
  std::vector<wire::ParamDesc> descs;
  for (int i = 0; i < *nparams; ++i) {
    wire::ParamDesc d;
    auto io = buf_.readUint8();
    auto tp = buf_.readInt32();
    auto prec = buf_.readInt32();
    auto scale = buf_.readInt32();
    if (!io || !tp || !prec || !scale)
      return send_error(command, handle, errc::kBadMessage, "malformed parameter descriptor");
    d.io_type = *io;
    d.type = *tp;
    d.prec = *prec;
    d.scale = *scale;
    descs.push_back(d);
  }
  std::vector<BindValue> row;
  for (const wire::ParamDesc& d : descs) {
    auto n = buf_.readUint16();
    if (!n) return send_error(command, handle, errc::kBadMessage, "malformed value");
    if (*n == 0xFFFE) {
      row.push_back(BindValue::null_value());
      continue;
    }
    std::size_t vlen = *n;
    if (*n == 0xFFFF) {
      auto big = buf_.readInt32();
      if (!big || *big < 0) return send_error(command, handle, errc::kBadMessage, "malformed value");
      vlen = static_cast<std::size_t>(*big);
    }
    auto bytes = buf_.readView(vlen, "value");
    if (!bytes) return send_error(command, handle, errc::kBadMessage, "malformed value");
    auto v = wire::decode_param(
        d, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!v) return send_error(command, handle, v.error().code, v.error().text);
    if (v->kind == BindValue::Kind::text) v->s = to_utf8(v->s);
    row.push_back(std::move(*v));
  }
  auto it = statements_.find(handle);
  if (it == statements_.end())
    return send_error(command, handle, errc::kInvalidHandle, "无效的语句句柄");
  auto stmt = session_->prepare(sql);
  if (!stmt) return send_error(command, handle, stmt.error().code, stmt.error().text);
  it->second.rows.reset();
  it->second.stmt = std::move(*stmt);
  return execute_and_answer(command, handle, it->second, {row});
}

void WireSession::write_exec_header(std::int16_t sql_type, std::int16_t columns,
                                    std::int64_t update_count, std::int16_t rows,
                                    std::int64_t rowid, std::uint8_t flags) {
  buf_.putInt16At(20, sql_type);
  buf_.putInt16At(22, columns);
  buf_.putInt64At(24, update_count);
  buf_.putInt16At(35, rows);
  if (sql_type == wire::kSqlSelect || sql_type == wire::kSqlCall) {
    // The bulk layout's first window carries the row id as block column 0;
    // fetched blocks never do.
    buf_.putUint8At(43, bdta_ ? 2 : 0);
    buf_.putInt16At(44, bdta_ && sql_type == wire::kSqlSelect ? 0 : -1);
  } else {
    buf_.putInt64At(43, rowid);
  }
  buf_.putUint8At(59, flags);
}

std::size_t WireSession::window_rows(const wire::EncodedRows& rows, std::size_t first,
                                     std::size_t hint) const {
  std::size_t max_rows = config_.window_rows > 0 ? config_.window_rows : kMaxWindowRows;
  std::size_t budget = std::max(config_.window_bytes, hint);
  return rows.window(first, budget, max_rows);
}

bool WireSession::execute_and_answer(std::int16_t command, std::int32_t handle, OpenStatement& os,
                                     const std::vector<std::vector<BindValue>>& rows) {
  std::vector<std::int64_t> counts;
  ExecOutcome total;
  os.rows.reset();
  for (const auto& row : rows) {
    auto bound = os.stmt->bind(row);
    if (!bound) return send_error(command, handle, bound.error().code, bound.error().text);
    auto sink = std::make_unique<wire::EncodedRows>(config_.charset);
    auto done = os.stmt->execute(*sink);
    if (!done) return send_error(command, handle, done.error().code, done.error().text);
    counts.push_back(done->update_count);
    total.kind = done->kind;
    total.update_count += done->update_count;
    total.last_rowid = done->last_rowid;
    total.schema = done->schema;
    if (os.stmt->is_query()) os.rows = std::move(sink);
  }
  FrameCodec::begin(buf_);
  if (os.rows) {
    const wire::EncodedRows& rs = *os.rows;
    std::size_t n = window_rows(rs, 0, 0);
    write_exec_header(wire::kSqlSelect, static_cast<std::int16_t>(rs.cols().size()),
                      static_cast<std::int64_t>(rs.size()), static_cast<std::int16_t>(n), 0, 0);
    for (const Column& c : rs.cols()) {
      Column sc = c;
      sc.name = to_session(c.name);
      wire::write_column(buf_, sc);
    }
    if (bdta_ && n > 0) {
      rs.append_bulk(buf_, 0, n, true);
    } else {
      rs.append(buf_, 0, n);
    }
  } else {
    std::int16_t type = wire::sql_type_of(total.kind, false);
    bool batch = rows.size() > 1;
    write_exec_header(type, 0, total.update_count, 0, total.last_rowid, batch ? 1 : 0);
    if (type == wire::kSqlSetSchema) {
      std::string s = to_session(total.schema);
      buf_.writeInt32(static_cast<std::int32_t>(s.size()));
      buf_.writeBytes(view(s));
    } else if (batch) {
      buf_.writeInt32(static_cast<std::int32_t>(counts.size()));
      for (std::int64_t c : counts) buf_.writeInt64(c);
    }
  }
  FrameCodec::finish_header(buf_, handle, command);
  return send();
}

bool WireSession::on_fetch(std::int32_t handle) {
  engine_.log().record(id_, cmd::CMD_FETCH, {});
  auto req = dm::session::read_fetch_request(buf_);
  auto it = statements_.find(handle);
  if (it == statements_.end() || !it->second.rows)
    return send_error(cmd::CMD_FETCH, handle, errc::kInvalidHandle, "没有打开的结果集");
  const wire::EncodedRows& rs = *it->second.rows;
  std::size_t first = req.start_pos < 0 ? rs.size() : static_cast<std::size_t>(req.start_pos);
  std::size_t n = first < rs.size()
                      ? window_rows(rs, first, static_cast<std::size_t>(std::max(req.bytes_hint, 0)))
                      : 0;
  FrameCodec::begin(buf_);
  buf_.putInt64At(20, static_cast<std::int64_t>(rs.size()));
  buf_.putInt32At(28, static_cast<std::int32_t>(n));
  if (bdta_ && n > 0) {
    rs.append_bulk(buf_, first, n, false);
  } else {
    rs.append(buf_, first, n);
  }
  FrameCodec::finish_header(buf_, handle, cmd::CMD_FETCH);
  return send();
}

}  // namespace dmserver
