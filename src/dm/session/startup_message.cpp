/*
 * Encodes and decodes the session startup exchange: the client's request and the server's
 * response. The request carries compression, encryption and message-version settings, the client
 * version text and an optional public key. Header fields go through descriptor tuples that the
 * writer and the reader share. Body fields follow in a fixed order that depends on flags in the
 * header. StartupMessage builds the request from SessionSettings and copies the response header
 * into the shared SessionFacts before it checks the return code and reads the body. compareVersion
 * then rejects servers below kMinServerVersion and sets the version-gated feature flags.
 */
#include "dm/session/startup_message.h"

#include <charconv>
#include <cstring>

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

// The header fields both sides read and write (the layouts are drawn in the
// header). The request also carries fixed bytes and the response fields
// derived from its body; those are written on their own.
constexpr std::tuple kStartupRequestHeader{
    Int<&StartupRequest::compress>(24),           Flag<&StartupRequest::login_encrypt>(28),
    Flag<&StartupRequest::is_bdta_rs>(30, 2),     Int<&StartupRequest::compress_id>(31),
    Flag<&StartupRequest::login_certificate>(32), Int<&StartupRequest::msg_version>(35)};

// read_startup_response_header reads these before decodeBody checks the return code, so the
// server's reported settings land in the facts even when the reply carries an error code.
constexpr std::tuple kStartupResponseHeader{
    Int<&StartupResponse::ssl_encrypt>(20), Int<&StartupResponse::server_series>(24),
    Int<&StartupResponse::charset>(28),     Int<&StartupResponse::compress>(32),
    Flag<&StartupResponse::is_bdta_rs>(42), Int<&StartupResponse::compress_id>(43),
    StrictFlag<&StartupResponse::crc>(45),  StrictFlag<&StartupResponse::new_client_type>(47),
    Int<&StartupResponse::msg_version>(48)};

// Any part that from_chars cannot consume whole counts as 0. For example, "3a" stops early, and ""
// or a value outside the int64 range sets an error. So "8.x" compares like "8.0".
std::int64_t version_part(std::string_view part) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return v;
}

// Takes the part before the next dot off `rest`; false once nothing is left
// (an empty text still has one, empty, part).
bool next_part(std::string_view& rest, bool& done, std::string_view& part) {
  if (done) return false;
  std::size_t dot = rest.find('.');
  part = rest.substr(0, dot);
  // With no dot left, the whole remainder is the last part; `done` makes the following call yield
  // nothing.
  if (dot == std::string_view::npos) {
    done = true;
  } else {
    // Skips the dot itself. A trailing dot, as in "8.", leaves one more empty part, which
    // version_part reads as 0.
    rest.remove_prefix(dot + 1);
  }
  return true;
}

// The encodings a server can choose for a session; each writes ASCII as
// ASCII.
bool keeps_ascii(std::string_view charset) {
  return charset == "UTF-8" || charset == "GB18030" || charset == "EUC-KR";
}

}  // namespace

// Codes 1 and 2 have their own names. Every other code, unknown ones included, is treated as
// GB18030.
std::string_view charset_name(std::int32_t charset) {
  if (charset == 1) return "UTF-8";
  if (charset == 2) return "EUC-KR";
  return "GB18030";
}

// Any name other than UTF-8 or EUC-KR gives 3. So only codes 1, 2 and 3 round-trip through
// charset_name and back.
std::int32_t charset_code(std::string_view name) {
  if (name == "UTF-8") return 1;
  if (name == "EUC-KR") return 2;
  return 3;
}

// Only a's parts drive the loop, and a part missing from b counts as 0. The result is -1, 0 or 1.
// For example, "8.1" against "8.0.5" compares 8 with 8, then 1 with 0, and returns 1.
int compareVersion(std::string_view a, std::string_view b) {
  bool a_done = false, b_done = false;
  std::string_view pa, pb;
  while (next_part(a, a_done, pa)) {
    std::int64_t x = version_part(pa);
    std::int64_t y = next_part(b, b_done, pb) ? version_part(pb) : 0;
    if (x < y) return -1;
    // Not less and not equal means greater.
    if (x != y) return 1;
  }
  return 0;
}

// Writes the shared header fields first, then the fixed bytes. The body follows: the version text,
// one zero byte, and the public key only when login_encrypt is set. read_startup_request expects
// that order.
void write_startup_request(PacketBuffer& buf, const StartupRequest& req) {
  FrameCodec::begin(buf);
  write_all(buf, req, kStartupRequestHeader);
  put<std::int32_t>(buf, 20, 0);
  // Byte 29 mirrors login_encrypt as 2 or 0.
  put<std::uint8_t>(buf, 29, req.login_encrypt ? 2 : 0);
  put<std::uint8_t>(buf, 33, 0);
  put<std::uint8_t>(buf, 34, 1);
  write_bytes32(buf, req.client_version);
  buf.writeUint8(0);
  if (req.login_encrypt) write_bytes32(buf, req.public_key);
  // Finishing the header comes last, after the whole body is in the buffer.
  FrameCodec::finish_header(buf, 0, CMD_STARTUP);
}

// Header fields are read from fixed offsets whatever the read offset is. The body read starts at
// the header size. The fixed bytes at 20, 29, 33 and 34 are not read back. A short body fails in
// readView32.
sqldb::Result<StartupRequest> read_startup_request(PacketBuffer& buf) {
  StartupRequest req;
  read_all(buf, req, kStartupRequestHeader);
  buf.setOffset(frame::kHeaderSize);
  SQLDB_ASSIGN_OR_RETURN(auto version, buf.readView32("client version"));
  req.client_version = str(version);
  SQLDB_RETURN_IF_ERROR(buf.readUint8("reserved byte"));
  if (req.login_encrypt) {
    SQLDB_ASSIGN_OR_RETURN(auto key, buf.readView32("client public key"));
    req.public_key = str(key);
  }
  return req;
}

// An id of -1 means absent. `ids` is 2 when hash_id is set, 1 when only cipher_id is set, and 0
// otherwise. For example, hash_id 5 with cipher_id -1 gives 2, so both words are written, the
// cipher word as -1.
void write_startup_response(PacketBuffer& buf, const StartupResponse& resp) {
  FrameCodec::begin(buf);
  std::uint8_t ids = resp.hash_id != -1 ? 2 : resp.cipher_id != -1 ? 1 : 0;
  write_all(buf, resp, kStartupResponseHeader);
  put<std::uint8_t>(buf, 40, resp.public_key.empty() ? 0 : 1);
  put<std::uint8_t>(buf, 41, ids);
  write_text_block(buf, {});
  write_bytes32(buf, resp.server_version);
  // The uKey random bytes go out without a length. The reader takes exactly 16 bytes, and only
  // when the client named a uKey.
  buf.writeBytes(view(resp.ukey_random));
  if (ids >= 1) buf.writeInt32(resp.cipher_id);
  if (!resp.public_key.empty()) write_bytes32(buf, resp.public_key);
  if (ids == 2) buf.writeInt32(resp.hash_id);
  FrameCodec::finish_header(buf, 0, CMD_STARTUP);
}

// id_count comes from byte 41, because read_startup_response_body decides from it which id words
// follow.
StartupResponse read_startup_response_header(const PacketBuffer& buf) {
  StartupResponse resp;
  read_all(buf, resp, kStartupResponseHeader);
  resp.id_count = at<std::uint8_t>(buf, 41);
  return resp;
}

// Must read in the order write_startup_response writes. Byte 40 says whether a server public key
// is present. has_ukey comes from the caller, because the frame has no flag for it.
sqldb::Result<void> read_startup_response_body(PacketBuffer& buf, bool has_ukey,
                                               StartupResponse& resp) {
  bool has_key = at<std::uint8_t>(buf, 40) != 0;
  SQLDB_ASSIGN_OR_RETURN(auto version, buf.readView32("server version"));
  resp.server_version = str(version);
  if (has_ukey) {
    SQLDB_ASSIGN_OR_RETURN(auto random, buf.readView(16, "uKey random"));
    resp.ukey_random = str(random);
  }
  if (resp.id_count != 0) {
    SQLDB_ASSIGN_OR_RETURN(resp.cipher_id, buf.readInt32("cipher id"));
  }
  if (has_key) {
    SQLDB_ASSIGN_OR_RETURN(auto key, buf.readView32("server public key"));
    resp.public_key = str(key);
  }
  if (resp.id_count == 2) {
    SQLDB_ASSIGN_OR_RETURN(resp.hash_id, buf.readInt32("hash id"));
  }
  return sqldb::ok();
}

// `facts` receives what the server reports when decodeBody runs. `public_key` is sent only when
// settings ask for login encryption.
StartupMessage::StartupMessage(const SessionSettings& settings, std::string public_key,
                               SessionFacts& facts, TextContext text)
    : Message(CMD_STARTUP, 0, std::move(text)),
      settings_(settings),
      public_key_(std::move(public_key)),
      facts_(facts) {}

sqldb::Result<void> StartupMessage::encodeBody(PacketBuffer& buf) {
  StartupRequest req;
  req.compress = settings_.compress;
  req.login_encrypt = settings_.loginEncrypt;
  req.is_bdta_rs = settings_.isBdtaRS;
  req.compress_id = settings_.compressID;
  req.login_certificate = !settings_.loginCertificate.empty();
  req.msg_version = settings_.MsgVersion;
  if (keeps_ascii(text_.charset)) {
    // The version text is ASCII, which the session encodings keep as it is:
    // no converter needs to be set up for it.
    req.client_version = kClientVersion;
  } else {
    // Other charsets convert through encodeText with the connection's context; a conversion
    // failure ends encoding with its error.
    SQLDB_ASSIGN_OR_RETURN(auto version,
                           dm::proto::encodeText(kClientVersion, text_.charset, text_.conn));
    req.client_version = str(version);
  }
  req.public_key = public_key_;
  write_startup_request(buf, req);
  return sqldb::ok();
}

// Only moves the read offset past the header. The return code is checked in decodeBody, after the
// facts are recorded.
sqldb::Result<void> StartupMessage::decodeHeader(PacketBuffer& buf) {
  // The header fields apply before the return code is looked at.
  buf.setOffset(frame::kHeaderSize);
  return sqldb::ok();
}

sqldb::Result<void> StartupMessage::decodeBody(PacketBuffer& buf) {
  resp_ = read_startup_response_header(buf);
  facts_.sslEncrypt = resp_.ssl_encrypt;
  facts_.GlobalServerSeries = resp_.server_series;
  facts_.serverEncoding = std::string(charset_name(resp_.charset));
  facts_.compress = resp_.compress;
  facts_.isBdtaRS = resp_.is_bdta_rs;
  facts_.compressID = resp_.compress_id;
  facts_.newClientType = resp_.new_client_type;
  facts_.MsgVersion = static_cast<std::int16_t>(resp_.msg_version);
  // From here on, text_.charset is the encoding session_encoding picks from the server's facts and
  // the settings. The server version and the uKey random are decoded in it.
  text_.charset = facts_.session_encoding(settings_);

  // Checked only after the facts are stored, so a failed startup still leaves them filled in.
  SQLDB_RETURN_IF_ERROR(checkReturnCode(buf));
  SQLDB_RETURN_IF_ERROR(read_startup_response_body(buf, !settings_.uKeyName.empty(), resp_));

  SQLDB_ASSIGN_OR_RETURN(std::string version, dm::proto::decodeText(view(resp_.server_version),
                                                                    text_.charset, text_.conn));
  // Only -1 rejects; a version equal to the minimum passes.
  if (compareVersion(version, kMinServerVersion) == -1) {
    return sqldb::fail(dm::raise(ECGO_ERROR_SERVER_VERSION));
  }
  facts_.Malini2 = compareVersion(version, "8.0.0.73") == 1;
  facts_.Execute2 = compareVersion(version, "7.1.2.128") == 1;
  facts_.LobEmptyCompOrcl = compareVersion(version, "7.1.5.144") == 1;
  // Moved only after the last comparison that uses it.
  facts_.ServerVersion = std::move(version);
  if (!settings_.uKeyName.empty()) {
    // Decoded only when uKeyName is set, the same condition under which the body reader took the
    // 16 bytes.
    SQLDB_ASSIGN_OR_RETURN(facts_.uKeyRandom, dm::proto::decodeText(view(resp_.ukey_random),
                                                                    text_.charset, text_.conn));
  }
  return sqldb::ok();
}

}  // namespace dm::session
