/*
 * Pins the exact bytes of the startup and login messages in both directions. Client encoders are
 * checked against hand-built LE frames, server readers decode those frames back, and server
 * encoders must reproduce the bytes the client decoders are tested with. The tests also check how
 * decoded fields land in SessionFacts, which versions turn on Execute2 and Malini2 or are refused,
 * and how return codes are handled. Frames are a 64-byte header with the command at offset 4 and
 * the body length at offset 6, and that length is written only after the body is complete.
 */
#include <string>

#include <gtest/gtest.h>

#include "dm/security/symm_cipher.h"
#include "dm/session/command.h"
#include "dm/session/frame_codec.h"
#include "dm/session/login_message.h"
#include "dm/session/startup_message.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using testing::ByteVec;
using testing::dm_code;
using testing::LE;

ByteVec bytes_of(const PacketBuffer& buf) {
  return ByteVec(buf.bytes().begin(), buf.bytes().end());
}

PacketBuffer buffer_of(const ByteVec& bytes) {
  PacketBuffer buf;
  buf.writeBytes(bytes);
  return buf;
}

// 64 distinct bytes (0xA0 to 0xDF), so a key that is shifted, cut or reversed fails the byte
// comparison.
std::string key64() {
  std::string k(64, '\0');
  for (int i = 0; i < 64; ++i) k[i] = static_cast<char>(0xA0 + i);
  return k;
}

// ---- startup -------------------------------------------------------------

TEST(StartupRequest, PlainRequestIsTwelveBodyBytes) {
  SessionSettings s;
  s.loginEncrypt = false;
  SessionFacts facts;
  StartupMessage m(s, "", facts, {});
  PacketBuffer buf;
  ASSERT_TRUE(m.encode(buf));

  LE want(64);
  want.at16(4, 200).at32(6, 12).at8(34, 1).at16(35, 8);
  want.str32("7.6.0.0").u8(0);
  EXPECT_EQ(bytes_of(buf), want.b);

  auto back = read_startup_request(buf);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->login_encrypt);
  EXPECT_EQ(back->client_version, "7.6.0.0");
}

TEST(StartupRequest, EncryptedRequestCarriesThePublicValue) {
  SessionSettings s;
  s.loginEncrypt = true;
  s.compress = 2;
  s.isBdtaRS = true;
  s.compressID = 1;
  s.loginCertificate = "cert";
  SessionFacts facts;
  StartupMessage m(s, key64(), facts, {});
  PacketBuffer buf;
  ASSERT_TRUE(m.encode(buf));

  LE want(64);
  // Body length 80 is the plain request's 12 plus str32 of the 64-byte key (68). Offset 24 carries
  // compress 2.
  want.at16(4, 200).at32(6, 80).at32(24, 2);
  want.at8(28, 1).at8(29, 2).at8(30, 2).at8(31, 1).at8(32, 1).at8(33, 0).at8(34, 1).at16(35, 8);
  want.str32("7.6.0.0").u8(0).str32(key64());
  EXPECT_EQ(bytes_of(buf), want.b);

  auto back = read_startup_request(buf);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->login_encrypt);
  EXPECT_EQ(back->compress, 2);
  EXPECT_EQ(back->compress_id, 1);
  EXPECT_EQ(back->public_key, key64());
}

// A startup response as a server sends it: UTF-8, compression 2 with
// Snappy, CRC, new client type, message version 9, cipher 514 and hash 4352.
ByteVec startup_response_bytes(std::string_view version, std::int32_t return_code = 0) {
  // Header: return code at 10, server series 3 at 24, charset 1 at 28, compress 2 at 32. The body
  // starts with an empty text block, then the version, cipher id, public key and hash id. The body
  // length is written last from the real size.
  LE f(64);
  f.at16(4, 200).at32(10, static_cast<std::uint32_t>(return_code));
  f.at32(24, 3).at32(28, 1).at32(32, 2);
  f.at8(40, 1).at8(41, 2).at8(42, 1).at8(43, 1).at8(45, 1).at8(47, 1).at16(48, 9);
  f.text_block().str32(version).u32(514).str32(key64()).u32(4352);
  f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64));
  return f.b;
}

TEST(StartupResponse, AppliesEveryField) {
  SessionSettings s;
  SessionFacts facts;
  StartupMessage m(s, "", facts, {});
  PacketBuffer buf = buffer_of(startup_response_bytes("8.1.2.3"));
  auto r = m.decode(buf);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(facts.serverEncoding, "UTF-8");
  EXPECT_EQ(facts.GlobalServerSeries, 3);
  EXPECT_EQ(facts.compress, 2);
  EXPECT_TRUE(facts.isBdtaRS);
  EXPECT_EQ(facts.compressID, 1);
  EXPECT_TRUE(facts.newClientType);
  EXPECT_EQ(facts.MsgVersion, 9);
  EXPECT_EQ(facts.ServerVersion, "8.1.2.3");
  EXPECT_TRUE(facts.Malini2);
  EXPECT_TRUE(facts.Execute2);
  EXPECT_TRUE(facts.LobEmptyCompOrcl);
  EXPECT_TRUE(m.response().crc);
  EXPECT_EQ(m.response().cipher_id, 514);
  EXPECT_EQ(m.response().hash_id, 4352);
  EXPECT_EQ(m.response().public_key, key64());
}

TEST(StartupResponse, ServerEncoderWritesTheSameBytes) {
  StartupResponse resp;
  resp.server_series = 3;
  resp.charset = 1;
  resp.compress = 2;
  resp.is_bdta_rs = true;
  resp.compress_id = 1;
  resp.crc = true;
  resp.new_client_type = true;
  resp.msg_version = 9;
  resp.server_version = "8.1.2.3";
  resp.cipher_id = 514;
  resp.public_key = key64();
  resp.hash_id = 4352;
  PacketBuffer buf;
  write_startup_response(buf, resp);
  // Byte-for-byte equality with the decoder's test input proves that client and server agree on
  // one layout.
  EXPECT_EQ(bytes_of(buf), startup_response_bytes("8.1.2.3"));
}

TEST(StartupResponse, VersionDecidesExecute2AndTheMinimum) {
  struct Case {
    const char* version;
    bool ok;
    bool execute2;
    bool malini2;
  };
  const Case cases[] = {
      {"7.1.2.128", true, false, false}, {"7.1.2.129", true, true, false},
      {"8.0.0.74", true, true, true},    {"7.0.0.9", true, false, false},
      {"7.0.0.8", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    SessionSettings s;
    SessionFacts facts;
    StartupMessage m(s, "", facts, {});
    PacketBuffer buf = buffer_of(startup_response_bytes(c.version));
    auto r = m.decode(buf);
    if (!c.ok) {
      ASSERT_FALSE(r);
      EXPECT_EQ(dm_code(r.error()), 6074);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(facts.Execute2, c.execute2);
    EXPECT_EQ(facts.Malini2, c.malini2);
  }
}

TEST(StartupResponse, ServerErrorStillAppliesTheHeader) {
  LE f(64);
  f.at16(4, 200).at32(10, static_cast<std::uint32_t>(-2106)).at32(28, 2).at8(45, 1);
  // Error body: three length-prefixed pieces, then the server's text, which becomes ErrText.
  // Charset 2 from the header is still applied, giving "EUC-KR" even though decoding fails.
  f.u32(1).raw("a").u32(2).raw("bb").u32(0).str32("refused");
  f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64));
  SessionSettings s;
  SessionFacts facts;
  StartupMessage m(s, "", facts, {});
  PacketBuffer buf = buffer_of(f.b);
  auto r = m.decode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), -2106);
  EXPECT_EQ(dm::as_dm_error(r.error())->ErrText, "refused");
  EXPECT_EQ(facts.serverEncoding, "EUC-KR");
}

TEST(StartupResponse, ReadsTheUKeyRandomWhenAKeyNameIsSet) {
  LE f(64);
  f.at16(4, 200).at32(28, 1);
  // With a uKey name set, the 16 bytes after the version are taken as the uKey random. No cipher
  // id or key follows, so cipher_id stays -1 and public_key stays empty.
  f.text_block().str32("8.0.0.1").raw("0123456789abcdef");
  f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64));
  SessionSettings s;
  s.uKeyName = "token";
  SessionFacts facts;
  StartupMessage m(s, "", facts, {});
  PacketBuffer buf = buffer_of(f.b);
  ASSERT_TRUE(m.decode(buf));
  EXPECT_EQ(facts.uKeyRandom, "0123456789abcdef");
  EXPECT_EQ(m.response().cipher_id, -1);
  EXPECT_TRUE(m.response().public_key.empty());
}

TEST(CompareVersion, ComparesNumericParts) {
  EXPECT_EQ(compareVersion("8.1", "7.0.0.9"), 1);
  EXPECT_EQ(compareVersion("7.0", "7.0.0.9"), 0);
  EXPECT_EQ(compareVersion("7.0.0.8", "7.0.0.9"), -1);
  EXPECT_EQ(compareVersion("7.1.2.128", "7.1.2.128"), 0);
  EXPECT_EQ(compareVersion("7.x.0.10", "7.0.0.9"), 1);   // "x" counts as 0
  EXPECT_EQ(compareVersion("7.0.0.9.1", "7.0.0.9"), 1);  // missing part of b counts as 0
  EXPECT_EQ(compareVersion("7.0.0.10", "7.0.0.9"), 1);   // numeric, not textual
}

// ---- login ---------------------------------------------------------------

SessionSettings login_settings() {
  SessionSettings s;
  s.user = "SYSDBA";
  s.password = "secret12";
  s.appName = "rt";
  s.osName = "linux";
  s.hostName = "box";
  // Level 3 has no wire value, so the request carries -1 at offset 24.
  s.IsoLevel = 3;
  s.Locale = 1;
  s.ReadOnly = true;
  s.localTimezone = 480;
  s.sessionTimeout = 30;
  s.mppLocal = true;
  s.rwSeparate = false;
  s.NewLobFlag = true;
  s.osAuthType = 2;
  s.rwStandby = true;
  return s;
}

ByteVec login_request_bytes(std::string_view user, std::string_view password) {
  LE f(64);
  // Header fields follow login_settings: client type 5 at 20 (newClientType set), isolation -1 at
  // 24, Locale, ReadOnly, timezone 480 at 33, session timeout 30 at 35, then mppLocal, rwSeparate,
  // NewLobFlag and osAuthType 2. The body is five str32 strings and the rwStandby byte.
  f.at16(4, 1).at32(20, 5).at32(24, 0xFFFFFFFF).at32(28, 1).at8(32, 1).at16(33, 480);
  f.at32(35, 30).at8(39, 1).at8(40, 0).at8(41, 1).at8(42, 2);
  f.str32(user).str32(password).str32("rt").str32("linux").str32("box").u8(1);
  f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64));
  return f.b;
}

TEST(LoginRequest, FollowsTheFieldTable) {
  SessionSettings s = login_settings();
  SessionFacts facts;
  facts.newClientType = true;
  LoginMessage m(s, facts, nullptr, {});
  PacketBuffer buf;
  ASSERT_TRUE(m.encode(buf));
  EXPECT_EQ(bytes_of(buf), login_request_bytes("SYSDBA", "secret12"));

  auto back = read_login_request(buf);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user, "SYSDBA");
  EXPECT_EQ(back->password, "secret12");
  EXPECT_EQ(back->iso_level, -1);
  EXPECT_TRUE(back->rw_standby);
}

TEST(LoginRequest, IsolationLevelsAndClientType) {
  // Only 1, 2, 4 and 6 have wire values (0 to 3); every other level, -1 included, maps to -1.
  const std::pair<int, int> levels[] = {{1, 0}, {2, 1}, {4, 2}, {6, 3}, {3, -1}, {-1, -1}, {8, -1}};
  for (auto [level, wire] : levels) EXPECT_EQ(iso_level_to_wire(level), wire) << level;

  SessionSettings s = login_settings();
  SessionFacts facts;  // newClientType false
  LoginMessage m(s, facts, nullptr, {});
  PacketBuffer buf;
  ASSERT_TRUE(m.encode(buf));
  // Without newClientType the client type at offset 20 is 2 instead of 5.
  EXPECT_EQ(*buf.getInt32At(20), 2);
}

TEST(LoginRequest, PasswordOnlyEncryptionEncryptsBothCredentials) {
  ByteVec key(64, 0x5C);
  auto cipher = std::move(*dm::security::NewSymmCipher(132, key));
  SessionSettings s = login_settings();
  SessionFacts facts;
  facts.newClientType = true;
  LoginMessage m(s, facts, cipher.get(), {});
  PacketBuffer buf;
  ASSERT_TRUE(m.encode(buf));
  // Each credential is encrypted on its own, and the frame carries the ciphertext with its own
  // length, so lengths in the header-built frame come from the encrypted bytes.
  auto user = cipher->Encrypt(ByteVec{'S', 'Y', 'S', 'D', 'B', 'A'}, false);
  auto password = cipher->Encrypt(ByteVec{'s', 'e', 'c', 'r', 'e', 't', '1', '2'}, false);
  EXPECT_EQ(bytes_of(buf), login_request_bytes(std::string(user->begin(), user->end()),
                                               std::string(password->begin(), password->end())));
  // The server side decrypts them back.
  auto back = read_login_request(buf, cipher.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user, "SYSDBA");
  EXPECT_EQ(back->password, "secret12");

  // With a login certificate the credentials go as they are.
  s.loginCertificate = "/etc/cert";
  LoginMessage plain(s, facts, cipher.get(), {});
  ASSERT_TRUE(plain.encode(buf));
  EXPECT_EQ(bytes_of(buf), login_request_bytes("SYSDBA", "secret12"));
}

TEST(LoginRequest, CredentialsAreBoundedAt128Bytes) {
  SessionFacts facts;
  PacketBuffer buf;
  SessionSettings s = login_settings();
  s.user = std::string(128, 'u');
  s.password = std::string(128, 'p');
  ASSERT_TRUE(LoginMessage(s, facts, nullptr, {}).encode(buf));

  // 128 bytes is the largest allowed; one byte more fails with 6075 for the user and 6076 for the
  // password.
  s.user = std::string(129, 'u');
  auto r = LoginMessage(s, facts, nullptr, {}).encode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6075);

  s.user = "u";
  s.password = std::string(129, 'p');
  r = LoginMessage(s, facts, nullptr, {}).encode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6076);
  // The error text must not echo the rejected password.
  EXPECT_EQ(r.error().text().find(std::string(129, 'p')), std::string::npos);
}

ByteVec login_response_bytes(bool standby, bool tail) {
  LE f(64);
  f.at16(4, 1).at32(20, 8000).at8(28, 1).at32(29, 1).at8(33, 1).at8(34, 1).at16(35, 2).at16(37, 4);
  f.at8(39, 1)
      .at16(40, 480)
      .at8(42, standby ? 1 : 0)
      .at8(43, 1)
      .at32(44, 100)
      .at16(48, 30)
      .at8(50, 1);
  // Body: empty text block, instance name, schema (empty here), last login IP and time, then three
  // u32 counters, guid and database name.
  f.text_block().str32("INST").str32("").str32("1.2.3.4").str32("2026-12-15");
  f.u32(2).u32(3).u32(4).str32("G").str32("DB");
  // Standby host, port and count appear only when the header's standby byte at 42 is 1.
  if (standby) f.str32("sb").u32(5237).u16(1);
  if (tail) {
    f.u64(77).u8(1);
    // After the session id comes format preset 1, then five u8-length strings; only the second,
    // "HH24", is non-empty.
    f.u8(0).u8(4).raw("HH24").u8(0).u8(0).u8(0);
  }
  f.at32(6, static_cast<std::uint32_t>(f.b.size() - 64));
  return f.b;
}

TEST(LoginResponse, AppliesEveryField) {
  SessionSettings s;
  s.user = "sysdba";
  SessionFacts facts;
  LoginMessage m(s, facts, nullptr, {});
  PacketBuffer buf = buffer_of(login_response_bytes(true, true));
  auto r = m.decode(buf);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(facts.MaxRowSize, 8000);
  EXPECT_TRUE(facts.DDLAutoCommit);
  EXPECT_EQ(facts.IsoLevel, 1);
  EXPECT_TRUE(facts.caseSensitive);
  EXPECT_TRUE(facts.BackslashEscape);
  EXPECT_EQ(facts.SvrMode, 2);
  EXPECT_EQ(facts.SvrStat, 4);
  EXPECT_TRUE(facts.ConstParaOpt);
  EXPECT_EQ(facts.DbTimezone, 480);
  EXPECT_TRUE(facts.NewLobFlag);
  EXPECT_EQ(facts.bufPrefetch, 100);
  EXPECT_EQ(facts.LifeTimeRemainder, 30);
  EXPECT_TRUE(facts.dscControl);
  EXPECT_EQ(facts.InstanceName, "INST");
  // An empty schema falls back to the user upper-cased, which this test shows with message version
  // left at its default.
  EXPECT_EQ(facts.Schema, "SYSDBA");  // empty schema: the user in upper case
  EXPECT_EQ(facts.LastLoginIP, "1.2.3.4");
  EXPECT_EQ(facts.LastLoginTime, "2026-12-15");
  EXPECT_EQ(facts.FailedAttempts, 2);
  EXPECT_EQ(facts.LoginWarningID, 3);
  EXPECT_EQ(facts.GraceTimeRemainder, 4);
  EXPECT_EQ(facts.Guid, "G");
  EXPECT_EQ(facts.DbName, "DB");
  EXPECT_EQ(facts.StandbyHost, "sb");
  EXPECT_EQ(facts.StandbyPort, 5237);
  EXPECT_EQ(facts.StandbyCount, 1);
  EXPECT_EQ(facts.SessionID, 77);
  // Preset formats, with the one non-empty text replacing its field.
  EXPECT_EQ(facts.FormatDate, "DD-MON-YY");
  EXPECT_EQ(facts.FormatTime, "HH24");
  EXPECT_EQ(facts.FormatTimestamp, "DD-MON-YY HH12.MI.SS.FF6 AM");
  EXPECT_EQ(facts.FormatTimestampTZ, "DD-MON-YY HH12.MI.SS.FF6 AM +TZH:TZM");
  EXPECT_EQ(facts.FormatTimeTZ, "HH12.MI.SS.FF6 AM +TZH:TZM");
}

TEST(LoginResponse, ServerEncoderWritesTheSameBytes) {
  LoginResponse r;
  r.max_row_size = 8000;
  r.ddl_auto_commit = true;
  r.iso_level = 1;
  r.case_sensitive = true;
  r.backslash_escape = true;
  r.svr_mode = 2;
  r.svr_stat = 4;
  r.const_para_opt = true;
  r.db_timezone = 480;
  r.has_standby = true;
  r.new_lob_flag = true;
  r.buf_prefetch = 100;
  r.life_time_remainder = 30;
  r.dsc_control = true;
  r.instance_name = "INST";
  r.last_login_ip = "1.2.3.4";
  r.last_login_time = "2026-12-15";
  r.failed_attempts = 2;
  r.login_warning_id = 3;
  r.grace_time_remainder = 4;
  r.guid = "G";
  r.db_name = "DB";
  r.standby_host = "sb";
  r.standby_port = 5237;
  r.standby_count = 1;
  r.session_id = 77;
  r.format_preset = 1;
  r.formats = std::array<std::string, 5>{"", "HH24", "", "", ""};
  PacketBuffer buf;
  write_login_response(buf, r);
  EXPECT_EQ(bytes_of(buf), login_response_bytes(true, true));
}

TEST(LoginResponse, ShortBodyLeavesOptionalFieldsAlone) {
  SessionSettings s;
  s.user = "app";
  // The server sends buf_prefetch 100, but a configured value of 64 wins.
  s.bufPrefetch = 64;  // configured: the server's value does not replace it
  SessionFacts facts;
  facts.MsgVersion = 0;
  facts.FormatDate = "YYYY-MM-DD";
  LoginMessage m(s, facts, nullptr, {});
  PacketBuffer buf = buffer_of(login_response_bytes(false, false));
  ASSERT_TRUE(m.decode(buf));
  EXPECT_EQ(facts.SessionID, -1);
  EXPECT_EQ(facts.FormatDate, "YYYY-MM-DD");
  EXPECT_EQ(facts.Schema, "");  // message version 0: no default schema
  EXPECT_EQ(facts.bufPrefetch, 64);
  EXPECT_TRUE(facts.StandbyHost.empty());
}

TEST(LoginResponse, TruncatedBodyIsMalformed) {
  ByteVec full = login_response_bytes(false, false);
  // Cut inside the failed-attempts field.
  ByteVec cut(full.begin(), full.begin() + 64 + 16 + 8 + 4 + 11 + 14 + 2);
  LE fix;
  fix.b = cut;
  fix.at32(6, static_cast<std::uint32_t>(cut.size() - 64));
  SessionSettings s;
  SessionFacts facts;
  LoginMessage m(s, facts, nullptr, {});
  PacketBuffer buf = buffer_of(fix.b);
  auto r = m.decode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6001);
  EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection));
  // The error names the field that was cut.
  EXPECT_NE(r.error().text().find("malformed frame: readInt32 of failed attempts needs 4 bytes"),
            std::string::npos)
      << r.error().text();
}

// ---- return codes ----------------------------------------------------------

class PlainMessage final : public Message {
 public:
  // Decodes only what every message shares, so the return-code rules are tested without any
  // command's own body.
  explicit PlainMessage(std::int16_t command) : Message(command, 0, {}) {}
};

TEST(ReturnCode, ExceedRowsetSizeIsSuccessAndNegativeCodesAreServerErrors) {
  LE ok(64);
  ok.at16(4, CMD_FETCH).at32(10, static_cast<std::uint32_t>(-7036));
  PacketBuffer buf = buffer_of(ok.b);
  PlainMessage fetch(CMD_FETCH);
  // -7036 on a fetch counts as success, and the code stays readable through returnCode.
  EXPECT_TRUE(fetch.decode(buf));
  EXPECT_EQ(fetch.returnCode(), -7036);

  LE bad(64);
  bad.at16(4, CMD_EXECUTE).at32(10, static_cast<std::uint32_t>(-2106));
  bad.u32(1).raw("x").u32(3).raw("yyy").u32(2).raw("zz").str32("invalid password");
  buf = buffer_of(bad.b);
  PlainMessage exec(CMD_EXECUTE);
  auto r = exec.decode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), -2106);
  EXPECT_EQ(dm::as_dm_error(r.error())->ErrText, "invalid password");
  EXPECT_TRUE(dm::as_dm_error(r.error())->detail.empty());

  // A server error whose text block is cut short is malformed, not a crash.
  bad.b.resize(64 + 10);
  buf = buffer_of(bad.b);
  r = PlainMessage(CMD_EXECUTE).decode(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6001);
}

TEST(ReturnCode, ServerErrorResponseEncoder) {
  PacketBuffer buf;
  write_error_response(buf, CMD_LOGIN, 0, -2501, "bad user");
  LE want(64);
  // Body 24: an empty text block is 16 bytes, and "bad user" adds 8.
  want.at16(4, 1).at32(6, 24).at32(10, static_cast<std::uint32_t>(-2501));
  want.text_block("bad user");
  EXPECT_EQ(bytes_of(buf), want.b);
}

// Flag bytes other than 0 and 1: the startup response's CRC and client-type
// flags and every login response flag count only when equal to 1; the
// startup response's isBdtaRS and the requests' flags count when not 0.
TEST(HeaderFlags, ByteTwoReadsByEachFieldsRule) {
  LE f(64);
  // Every header byte from 20 on is 2, so each flag decoder meets a value that is neither 0 nor 1.
  for (std::size_t pos = 20; pos < 64; ++pos) f.at8(pos, 2);
  PacketBuffer buf = buffer_of(f.b);

  const StartupResponse startup = read_startup_response_header(buf);
  EXPECT_TRUE(startup.is_bdta_rs);
  EXPECT_FALSE(startup.crc);
  EXPECT_FALSE(startup.new_client_type);

  const LoginResponse login = read_login_response_header(buf);
  for (bool flag :
       {login.ddl_auto_commit, login.case_sensitive, login.backslash_escape, login.const_para_opt,
        login.has_standby, login.new_lob_flag, login.dsc_control}) {
    EXPECT_FALSE(flag);
  }

  // The requests end in their bodies; give each a short valid one.
  LE startup_req = f;
  // The startup reader needs the version, its terminating byte and a key after the header.
  startup_req.str32("7.6.0.0").u8(0).str32("k");
  PacketBuffer sbuf = buffer_of(startup_req.b);
  auto sreq = read_startup_request(sbuf);
  ASSERT_TRUE(sreq) << sreq.error().text();
  EXPECT_TRUE(sreq->login_encrypt);
  EXPECT_TRUE(sreq->is_bdta_rs);
  EXPECT_TRUE(sreq->login_certificate);

  LE login_req = f;
  // Five one-byte strings, then a rwStandby byte of 2, which must read as true.
  for (int i = 0; i < 5; ++i) login_req.str32("x");
  login_req.u8(2);
  PacketBuffer lbuf = buffer_of(login_req.b);
  auto lreq = read_login_request(lbuf);
  ASSERT_TRUE(lreq) << lreq.error().text();
  for (bool flag : {lreq->read_only, lreq->mpp_local, lreq->rw_separate, lreq->new_lob_flag,
                    lreq->rw_standby}) {
    EXPECT_TRUE(flag);
  }
}

}  // namespace
}  // namespace dm::session
