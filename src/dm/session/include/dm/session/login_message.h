#pragma once
// The login exchange (CMD_LOGIN): credentials and session settings out, the
// facts of the new session back.
//
// Request header fields           Response header fields
//   20 i32 client type (5 or 2)     20 i32 max row size
//   24 i32 isolation level          28 u8  DDL auto-commit
//   28 i32 locale                   29 i32 isolation level
//   32 u8  read-only                33 u8  case sensitive
//   33 i16 local time zone          34 u8  backslash escape
//   35 i32 session time-out         35 i16 server mode
//   39 u8  mppLocal                 37 i16 server status
//   40 u8  rwSeparate               39 u8  const-parameter optimisation
//   41 u8  new LOB flag             40 i16 database time zone
//   42 u8  OS auth type             42 u8  1: standby information follows
//                                   43 u8  new LOB flag
//                                   44 i32 buffer prefetch
//                                   48 i16 remaining password life
//                                   50 u8  DSC control
// Request body: bytes32 user, bytes32 password, bytes32 app name,
//   bytes32 OS name, bytes32 host name, u8 rwStandby.
// Response body: text block; bytes32 instance, schema, last login address,
//   last login time; i32 failed attempts, warning id, grace time; bytes32
//   global id, database name; [bytes32 standby host, i32 port, u16 count];
//   then, each only while bytes remain: i64 session id; u8 format preset;
//   five u8-length format texts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dm/security/cipher.h"
#include "dm/session/message.h"
#include "dm/session/session_settings.h"
#include "sqldb/result.h"

namespace dm::session {

// The longest user name and password, in bytes of the session encoding.
inline constexpr std::size_t kMaxCredentialBytes = 128;

struct LoginRequest {
  std::int32_t client_type = 2;
  std::int32_t iso_level = -1;  // wire form (see iso_level_to_wire)
  std::int32_t locale = 0;
  bool read_only = false;
  std::int16_t local_timezone = 0;
  std::int32_t session_timeout = 0;
  bool mpp_local = false;
  bool rw_separate = false;
  bool new_lob_flag = true;
  std::uint8_t os_auth_type = 0;
  std::string user;      // wire bytes: session-encoded, encrypted when encryptPwd
  std::string password;  // likewise
  std::string app_name;  // session-encoded bytes
  std::string os_name;
  std::string host_name;
  bool rw_standby = false;
};

struct LoginResponse {
  std::int32_t max_row_size = 0;
  bool ddl_auto_commit = false;
  std::int32_t iso_level = 0;
  bool case_sensitive = false;
  bool backslash_escape = false;
  std::int16_t svr_mode = 0;
  std::int16_t svr_stat = 0;
  bool const_para_opt = false;
  std::int16_t db_timezone = 0;
  bool new_lob_flag = false;
  std::int32_t buf_prefetch = 0;
  std::int16_t life_time_remainder = 0;
  bool dsc_control = false;
  // Body texts are session-encoded bytes.
  std::string instance_name;
  std::string schema;
  std::string last_login_ip;
  std::string last_login_time;
  std::int32_t failed_attempts = 0;
  std::int32_t login_warning_id = 0;
  std::int32_t grace_time_remainder = 0;
  std::string guid;
  std::string db_name;
  bool has_standby = false;  // header byte 42
  std::string standby_host;
  std::int32_t standby_port = 0;
  std::uint16_t standby_count = 0;
  std::optional<std::int64_t> session_id;
  std::optional<std::uint8_t> format_preset;
  std::optional<std::array<std::string, 5>>
      formats;  // date, time, timestamp, timestamp tz, time tz
};

// Isolation level as the login sends it: 1->0, 2->1, 4->2, 6->3, other -1.
std::int32_t iso_level_to_wire(std::int32_t iso_level);

// Both sides, as for the startup exchange (same buffer conventions). read_login_request decrypts
// the user name and password with `pwd_cipher` when it is given (password-only encryption);
// read_login_response_body starts after the text block.
void write_login_request(dm::proto::PacketBuffer& buf, const LoginRequest& req);
sqldb::Result<LoginRequest> read_login_request(dm::proto::PacketBuffer& buf,
                                               const dm::security::Cipher* pwd_cipher = nullptr);
void write_login_response(dm::proto::PacketBuffer& buf, const LoginResponse& resp);
LoginResponse read_login_response_header(const dm::proto::PacketBuffer& buf);
sqldb::Result<void> read_login_response_body(dm::proto::PacketBuffer& buf, LoginResponse& resp);

// Client message. encode converts and bounds the credentials
// (ECGO_USERNAME_TOO_LONG / ECGO_PASSWORD_TOO_LONG over 128 bytes) and
// encrypts them with `pwd_cipher` when given and no login certificate is
// set. decode applies the response to `facts`.
class LoginMessage final : public Message {
 public:
  LoginMessage(const SessionSettings& settings, SessionFacts& facts,
               const dm::security::Cipher* pwd_cipher, TextContext text);
  const LoginResponse& response() const { return resp_; }

 protected:
  sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf) override;
  sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf) override;

 private:
  const SessionSettings& settings_;
  SessionFacts& facts_;
  const dm::security::Cipher* pwd_cipher_;
  LoginResponse resp_;
};

}  // namespace dm::session
