#pragma once
// The startup exchange (CMD_STARTUP): protocol version, character set,
// compression, TLS, checksum mode and encryption are agreed here.
//
// Request header fields           Response header fields
//   20 i32 0                        20 i32 TLS mode (1 all, 2 handshake only)
//   24 i32 compress                 24 i32 server series
//   28 u8  1 if loginEncrypt        28 i32 charset: 1 UTF-8, 2 EUC-KR, else GB18030
//   29 u8  2 if loginEncrypt        32 i32 compression mode
//   30 u8  2 if isBdtaRS            40 u8  body carries a public value
//   31 u8  compressID               41 u8  0 no ids, 1 cipher id, 2 cipher+hash id
//   32 u8  1 if loginCertificate    42 u8  isBdtaRS
//   33 u8  0                        43 u8  compression id
//   34 u8  1                        45 u8  1: CRC mode
//   35 i16 message version          47 u8  1: new client type
//                                   48 u16 message version
// Request body:  bytes32 "7.6.0.0", u8 0, [bytes32 64-byte DH public value]
// Response body: text block, bytes32 server version, [16 bytes uKey random],
//                [i32 cipher id], [bytes32 public value], [i32 hash id]

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dm/session/message.h"
#include "dm/session/session_settings.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::string_view kClientVersion = "7.6.0.0";
inline constexpr std::string_view kMinServerVersion = "7.0.0.9";

struct StartupRequest {
  std::int32_t compress = 0;
  bool login_encrypt = false;
  bool is_bdta_rs = false;
  std::uint8_t compress_id = 0;
  bool login_certificate = false;
  std::int16_t msg_version = 8;
  std::string client_version{kClientVersion};  // session-encoded bytes
  std::string public_key;                      // 64 bytes when login_encrypt
};

struct StartupResponse {
  std::int32_t ssl_encrypt = 0;
  std::int32_t server_series = 0;
  std::int32_t charset = 0;
  std::int32_t compress = 0;
  bool is_bdta_rs = false;
  std::uint8_t compress_id = 0;
  bool crc = false;
  bool new_client_type = false;
  std::uint16_t msg_version = 0;
  std::uint8_t id_count = 0;    // header byte 41 as received/sent (0, 1, 2)
  std::string server_version;   // session-encoded bytes
  std::string ukey_random;      // 16 bytes, present when the client set a uKey name
  std::int32_t cipher_id = -1;  // -1: absent
  std::int32_t hash_id = -1;    // -1: absent
  std::string public_key;       // empty: absent (header byte 40 = 0)
};

// "UTF-8", "EUC-KR" or "GB18030" for the response's charset field.
std::string_view charset_name(std::int32_t charset);
// Inverse of charset_name for servers: 1, 2 or 3.
std::int32_t charset_code(std::string_view name);

// -1, 0 or 1; non-numeric parts count as 0, parts missing in b count as 0.
int compareVersion(std::string_view a, std::string_view b);

// Both sides of the request and the response. write_* build the whole frame
// (header fields, text block for responses with return code 0, body, common
// header) in `buf`, ready for FrameCodec::seal; read_* take an opened frame.
// read_startup_request reads the body from offset 64;
// read_startup_response_header never fails (an opened frame has a whole
// header); read_startup_response_body reads at the buffer's read offset,
// which must be past the text block.
void write_startup_request(dm::proto::PacketBuffer& buf, const StartupRequest& req);
sqldb::Result<StartupRequest> read_startup_request(dm::proto::PacketBuffer& buf);
void write_startup_response(dm::proto::PacketBuffer& buf, const StartupResponse& resp);
StartupResponse read_startup_response_header(const dm::proto::PacketBuffer& buf);
sqldb::Result<void> read_startup_response_body(dm::proto::PacketBuffer& buf, bool has_ukey,
                                               StartupResponse& resp);

// Client message: encodes the request built from the settings, and on decode
// applies the response to `facts` (header fields first, even when the return
// code then reports an error), checks the server version and derives
// Malini2, Execute2, LobEmptyCompOrcl, encryptPwd and encryptMsg.
class StartupMessage final : public Message {
 public:
  StartupMessage(const SessionSettings& settings, std::string public_key, SessionFacts& facts,
                 TextContext text);
  const StartupResponse& response() const { return resp_; }

 protected:
  sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf) override;
  sqldb::Result<void> decodeHeader(dm::proto::PacketBuffer& buf) override;
  sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf) override;

 private:
  const SessionSettings& settings_;
  std::string public_key_;
  SessionFacts& facts_;
  StartupResponse resp_;
};

}  // namespace dm::session
