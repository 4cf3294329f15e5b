/*
 * Builds and parses the login request and response, and maps the response into the session's
 * facts. Fixed fields sit at absolute offsets inside the frame header and are moved by the two
 * field tables with write_all and read_all. Variable fields follow the header as 32-bit
 * length-prefixed strings. LoginMessage encodes the user's settings into a LoginRequest and
 * decodes the server's LoginResponse into SessionFacts. The read_/write_ pairs serve the server
 * side with the same layouts. The response ends in an optional positional tail whose presence the
 * reader detects from the bytes left.
 */
#include "dm/session/login_message.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "dm/errors/dm_error.h"
#include "dm/proto/frame_layout.h"
#include "dm/session/command.h"
#include "dm/session/fixed_fields.h"
#include "dm/session/frame_codec.h"

namespace dm::session {

namespace frame = dm::proto::frame;
using dm::proto::PacketBuffer;

namespace {

using namespace fields;

// The header fields at fixed offsets (the layouts are drawn in the header).
constexpr std::tuple kLoginRequestHeader{
    Int<&LoginRequest::client_type>(20),    Int<&LoginRequest::iso_level>(24),
    Int<&LoginRequest::locale>(28),         Flag<&LoginRequest::read_only>(32),
    Int<&LoginRequest::local_timezone>(33), Int<&LoginRequest::session_timeout>(35),
    Flag<&LoginRequest::mpp_local>(39),     Flag<&LoginRequest::rw_separate>(40),
    Flag<&LoginRequest::new_lob_flag>(41),  Int<&LoginRequest::os_auth_type>(42)};

// Offsets count from the frame start, so read_login_response_header can read them from a const
// buffer without moving the read offset. The gaps between offsets give each field's width, for
// example iso_level at 29 spans 4 bytes up to 33.
constexpr std::tuple kLoginResponseHeader{Int<&LoginResponse::max_row_size>(20),
                                          StrictFlag<&LoginResponse::ddl_auto_commit>(28),
                                          Int<&LoginResponse::iso_level>(29),
                                          StrictFlag<&LoginResponse::case_sensitive>(33),
                                          StrictFlag<&LoginResponse::backslash_escape>(34),
                                          Int<&LoginResponse::svr_mode>(35),
                                          Int<&LoginResponse::svr_stat>(37),
                                          StrictFlag<&LoginResponse::const_para_opt>(39),
                                          Int<&LoginResponse::db_timezone>(40),
                                          StrictFlag<&LoginResponse::has_standby>(42),
                                          StrictFlag<&LoginResponse::new_lob_flag>(43),
                                          Int<&LoginResponse::buf_prefetch>(44),
                                          Int<&LoginResponse::life_time_remainder>(48),
                                          StrictFlag<&LoginResponse::dsc_control>(50)};

// Copies the length-prefixed bytes out, so the result stays valid after the buffer is reused.
sqldb::Result<std::string> read_bytes32(PacketBuffer& buf, std::string_view field) {
  SQLDB_ASSIGN_OR_RETURN(auto v, buf.readView32(field));
  return str(v);
}

std::string local_host_name() {
  // The last byte is never passed to gethostname, so the name stays NUL-terminated even when it is
  // truncated. A failed call gives an empty name.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

// Saturates instead of wrapping: 5000000000 becomes 2147483647, and -5000000000 becomes
// -2147483648.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Maps the client's level numbers 1, 2, 4 and 6 to wire codes 0 to 3. Any other level, 3 for
// example, becomes -1.
std::int32_t iso_level_to_wire(std::int32_t iso_level) {
  switch (iso_level) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 6: return 3;
    default: return -1;
  }
}

// Header fields first, then five length-prefixed strings and a final standby byte.
// read_login_request reads them back in this order.
void write_login_request(PacketBuffer& buf, const LoginRequest& req) {
  FrameCodec::begin(buf);
  write_all(buf, req, kLoginRequestHeader);
  write_bytes32(buf, req.user);
  write_bytes32(buf, req.password);
  write_bytes32(buf, req.app_name);
  write_bytes32(buf, req.os_name);
  write_bytes32(buf, req.host_name);
  buf.writeUint8(req.rw_standby ? 1 : 0);
  FrameCodec::finish_header(buf, 0, CMD_LOGIN);
}

sqldb::Result<LoginRequest> read_login_request(PacketBuffer& buf,
                                               const dm::security::Cipher* pwd_cipher) {
  LoginRequest req;
  // read_all reads by absolute offset, so the read offset must still be set to the end of the
  // header before the strings are read.
  read_all(buf, req, kLoginRequestHeader);
  buf.setOffset(frame::kHeaderSize);
  SQLDB_ASSIGN_OR_RETURN(req.user, read_bytes32(buf, "user"));
  SQLDB_ASSIGN_OR_RETURN(req.password, read_bytes32(buf, "password"));
  SQLDB_ASSIGN_OR_RETURN(req.app_name, read_bytes32(buf, "app name"));
  SQLDB_ASSIGN_OR_RETURN(req.os_name, read_bytes32(buf, "os name"));
  SQLDB_ASSIGN_OR_RETURN(req.host_name, read_bytes32(buf, "host name"));
  SQLDB_ASSIGN_OR_RETURN(std::uint8_t standby, buf.readUint8("rw standby"));
  req.rw_standby = standby != 0;
  // With a cipher, user and password arrive encrypted and are decrypted after parsing. Their
  // stored lengths are therefore those of the ciphertext.
  if (pwd_cipher != nullptr) {
    SQLDB_ASSIGN_OR_RETURN(auto user, pwd_cipher->Decrypt(view(req.user), false));
    SQLDB_ASSIGN_OR_RETURN(auto password, pwd_cipher->Decrypt(view(req.password), false));
    req.user = str(user);
    req.password = str(password);
  }
  return req;
}

void write_login_response(PacketBuffer& buf, const LoginResponse& resp) {
  FrameCodec::begin(buf);
  write_all(buf, resp, kLoginResponseHeader);
  // An empty error-text block sits where checkReturnCode in message.cpp reads the text for a login
  // whose return code is zero or less, before the body is parsed.
  write_text_block(buf, {});
  write_bytes32(buf, resp.instance_name);
  write_bytes32(buf, resp.schema);
  write_bytes32(buf, resp.last_login_ip);
  write_bytes32(buf, resp.last_login_time);
  buf.writeInt32(resp.failed_attempts);
  buf.writeInt32(resp.login_warning_id);
  buf.writeInt32(resp.grace_time_remainder);
  write_bytes32(buf, resp.guid);
  write_bytes32(buf, resp.db_name);
  if (resp.has_standby) {
    write_bytes32(buf, resp.standby_host);
    buf.writeInt32(resp.standby_port);
    buf.writeUint16(resp.standby_count);
  }
  // The optional tail is positional: a later item implies the earlier ones.
  bool formats = resp.formats.has_value();
  bool preset = formats || resp.format_preset.has_value();
  // For example, formats alone still write session id -1 and preset 0, so the reader, which only
  // stops when no bytes are left, finds the formats in their place.
  if (resp.session_id || preset) buf.writeInt64(resp.session_id.value_or(-1));
  if (preset) buf.writeUint8(resp.format_preset.value_or(0));
  if (formats) {
    for (const auto& f : *resp.formats) {
      // Each format is cut to 255 bytes, because its length prefix is one byte.
      buf.writeUint8(static_cast<std::uint8_t>(std::min<std::size_t>(f.size(), 255)));
      buf.writeBytes(view(std::string_view(f).substr(0, 255)));
    }
  }
  FrameCodec::finish_header(buf, 0, CMD_LOGIN);
}

LoginResponse read_login_response_header(const PacketBuffer& buf) {
  LoginResponse r;
  read_all(buf, r, kLoginResponseHeader);
  return r;
}

// Expects the offset to stand just past the header and the error-text block, as
// Message::decodeHeader leaves it. The tail is read step by step: after db_name, 9 bytes left give
// a session id and a preset, then the read stops with no formats. A partly present item fails in
// the read itself.
sqldb::Result<void> read_login_response_body(PacketBuffer& buf, LoginResponse& r) {
  SQLDB_ASSIGN_OR_RETURN(r.instance_name, read_bytes32(buf, "instance name"));
  SQLDB_ASSIGN_OR_RETURN(r.schema, read_bytes32(buf, "schema"));
  SQLDB_ASSIGN_OR_RETURN(r.last_login_ip, read_bytes32(buf, "last login ip"));
  SQLDB_ASSIGN_OR_RETURN(r.last_login_time, read_bytes32(buf, "last login time"));
  SQLDB_ASSIGN_OR_RETURN(r.failed_attempts, buf.readInt32("failed attempts"));
  SQLDB_ASSIGN_OR_RETURN(r.login_warning_id, buf.readInt32("login warning id"));
  SQLDB_ASSIGN_OR_RETURN(r.grace_time_remainder, buf.readInt32("grace time remainder"));
  SQLDB_ASSIGN_OR_RETURN(r.guid, read_bytes32(buf, "guid"));
  SQLDB_ASSIGN_OR_RETURN(r.db_name, read_bytes32(buf, "db name"));
  if (r.has_standby) {
    SQLDB_ASSIGN_OR_RETURN(r.standby_host, read_bytes32(buf, "standby host"));
    SQLDB_ASSIGN_OR_RETURN(r.standby_port, buf.readInt32("standby port"));
    SQLDB_ASSIGN_OR_RETURN(r.standby_count, buf.readUint16("standby count"));
  }
  if (buf.remaining() == 0) return sqldb::ok();
  SQLDB_ASSIGN_OR_RETURN(r.session_id, buf.readInt64("session id"));
  if (buf.remaining() == 0) return sqldb::ok();
  SQLDB_ASSIGN_OR_RETURN(r.format_preset, buf.readUint8("format preset"));
  if (buf.remaining() == 0) return sqldb::ok();
  // Exactly five length-prefixed format strings are read whenever any bytes remain after the
  // preset.
  std::array<std::string, 5> formats;
  for (auto& f : formats) {
    SQLDB_ASSIGN_OR_RETURN(std::uint8_t n, buf.readUint8("format text length"));
    SQLDB_ASSIGN_OR_RETURN(auto text, buf.readView(n, "format text"));
    f = str(text);
  }
  r.formats = std::move(formats);
  return sqldb::ok();
}

LoginMessage::LoginMessage(const SessionSettings& settings, SessionFacts& facts,
                           const dm::security::Cipher* pwd_cipher, TextContext text)
    : Message(CMD_LOGIN, 0, std::move(text)),
      settings_(settings),
      facts_(facts),
      pwd_cipher_(pwd_cipher) {}

sqldb::Result<void> LoginMessage::encodeBody(PacketBuffer& buf) {
  // Converts each string to the connection's charset, so the credential limits below count encoded
  // bytes, not characters.
  auto encode = [&](std::string_view s) -> sqldb::Result<std::string> {
    SQLDB_ASSIGN_OR_RETURN(auto b, dm::proto::encodeText(s, text_.charset, text_.conn));
    return str(b);
  };
  LoginRequest req;
  SQLDB_ASSIGN_OR_RETURN(req.user, encode(settings_.user));
  if (req.user.size() > kMaxCredentialBytes) return sqldb::fail(dm::raise(ECGO_USERNAME_TOO_LONG));
  SQLDB_ASSIGN_OR_RETURN(req.password, encode(settings_.password));
  if (req.password.size() > kMaxCredentialBytes)
    return sqldb::fail(dm::raise(ECGO_PASSWORD_TOO_LONG));
  // Encryption comes after the length checks and is skipped when a login certificate is
  // configured.
  if (pwd_cipher_ != nullptr && settings_.loginCertificate.empty()) {
    SQLDB_ASSIGN_OR_RETURN(auto user, pwd_cipher_->Encrypt(view(req.user), false));
    SQLDB_ASSIGN_OR_RETURN(auto password, pwd_cipher_->Encrypt(view(req.password), false));
    req.user = str(user);
    req.password = str(password);
  }
  SQLDB_ASSIGN_OR_RETURN(req.app_name, encode(settings_.appName));
  SQLDB_ASSIGN_OR_RETURN(req.os_name, encode(settings_.osName));
  SQLDB_ASSIGN_OR_RETURN(req.host_name,
                         encode(settings_.hostName ? *settings_.hostName : local_host_name()));
  // Client type 5 or 2 depends on the newClientType fact, which this message reads and does not
  // set.
  req.client_type = facts_.newClientType ? 5 : 2;
  req.iso_level = iso_level_to_wire(settings_.IsoLevel);
  req.locale = settings_.Locale;
  req.read_only = settings_.ReadOnly;
  req.local_timezone = settings_.localTimezone;
  req.session_timeout = clamp32(settings_.sessionTimeout);
  req.mpp_local = settings_.mppLocal;
  req.rw_separate = settings_.rwSeparate;
  req.new_lob_flag = settings_.NewLobFlag;
  req.os_auth_type = settings_.osAuthType;
  req.rw_standby = settings_.rwStandby;
  write_login_request(buf, req);
  return sqldb::ok();
}

sqldb::Result<void> LoginMessage::decodeBody(PacketBuffer& buf) {
  resp_ = read_login_response_header(buf);
  SQLDB_RETURN_IF_ERROR(read_login_response_body(buf, resp_));
  auto text = [&](const std::string& raw) {
    return dm::proto::decodeText(view(raw), text_.charset, text_.conn);
  };
  SessionFacts& f = facts_;
  f.MaxRowSize = resp_.max_row_size;
  f.DDLAutoCommit = resp_.ddl_auto_commit;
  f.IsoLevel = resp_.iso_level;
  f.caseSensitive = resp_.case_sensitive;
  f.BackslashEscape = resp_.backslash_escape;
  f.SvrMode = resp_.svr_mode;
  f.SvrStat = resp_.svr_stat;
  f.ConstParaOpt = resp_.const_para_opt;
  f.DbTimezone = resp_.db_timezone;
  f.NewLobFlag = resp_.new_lob_flag;
  // A nonzero prefetch in the settings overrides the server's value; zero takes the server's.
  f.bufPrefetch = settings_.bufPrefetch == 0 ? resp_.buf_prefetch : settings_.bufPrefetch;
  f.LifeTimeRemainder = resp_.life_time_remainder;
  f.dscControl = resp_.dsc_control;
  SQLDB_ASSIGN_OR_RETURN(f.InstanceName, text(resp_.instance_name));
  // An empty schema falls back to the upper-cased login user only when MsgVersion, set before this
  // call, is above zero; otherwise the schema is cleared. The user is the unencoded setting. The
  // upper-casing converts through unsigned char, so bytes above 127 are passed to toupper
  // correctly.
  if (!resp_.schema.empty()) {
    SQLDB_ASSIGN_OR_RETURN(f.Schema, text(resp_.schema));
  } else if (f.MsgVersion > 0) {
    f.Schema = settings_.user;
    std::transform(f.Schema.begin(), f.Schema.end(), f.Schema.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  } else {
    f.Schema.clear();
  }
  SQLDB_ASSIGN_OR_RETURN(f.LastLoginIP, text(resp_.last_login_ip));
  SQLDB_ASSIGN_OR_RETURN(f.LastLoginTime, text(resp_.last_login_time));
  f.FailedAttempts = resp_.failed_attempts;
  f.LoginWarningID = resp_.login_warning_id;
  f.GraceTimeRemainder = resp_.grace_time_remainder;
  SQLDB_ASSIGN_OR_RETURN(f.Guid, text(resp_.guid));
  SQLDB_ASSIGN_OR_RETURN(f.DbName, text(resp_.db_name));
  if (resp_.has_standby) {
    SQLDB_ASSIGN_OR_RETURN(f.StandbyHost, text(resp_.standby_host));
    f.StandbyPort = resp_.standby_port;
    f.StandbyCount = resp_.standby_count;
  }
  if (resp_.session_id) f.SessionID = *resp_.session_id;
  // Preset 1 installs a fixed set of formats. A missing preset compares unequal to 1. Explicit
  // formats below then replace only the entries that are non-empty.
  if (resp_.format_preset == 1) {
    f.FormatDate = "DD-MON-YY";
    f.FormatTime = "HH12.MI.SS.FF6 AM";
    f.FormatTimestamp = "DD-MON-YY HH12.MI.SS.FF6 AM";
    f.FormatTimestampTZ = "DD-MON-YY HH12.MI.SS.FF6 AM +TZH:TZM";
    f.FormatTimeTZ = "HH12.MI.SS.FF6 AM +TZH:TZM";
  }
  if (resp_.formats) {
    std::string* targets[5] = {&f.FormatDate, &f.FormatTime, &f.FormatTimestamp,
                               &f.FormatTimestampTZ, &f.FormatTimeTZ};
    for (std::size_t i = 0; i < 5; ++i) {
      if ((*resp_.formats)[i].empty()) continue;
      SQLDB_ASSIGN_OR_RETURN(*targets[i], text((*resp_.formats)[i]));
    }
  }
  return sqldb::ok();
}

}  // namespace dm::session
