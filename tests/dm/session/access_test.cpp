/*
 * Drives the client Access through session setup against a scripted server. The server runs
 * serve() on a std::async thread over one end of an in-process pipe pair. serve reads the startup
 * request and answers it, optionally with a key exchange and a cipher id. It then switches its
 * FrameCodec to the agreed CRC, compression and cipher mode, reads the login and answers with an
 * error or a login response. Tests call connect or newAccess on the client end, then take the
 * server's Seen from the future to check what actually arrived. They also test timeouts,
 * cancellation, Close from another thread and dial errors.
 */
#include "dm/session/access.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "dm/security/dh_key.h"
#include "dm/security/symm_cipher.h"
#include "dm/session/command.h"
#include "dm/session/login_message.h"
#include "session_testing.h"

namespace dm::session {
namespace {

using namespace std::chrono_literals;
using testing::dm_code;

// What the scripted server offers and expects.
struct Offer {
  const char* name = "";
  bool login_encrypt = true;    // the client's setting
  bool send_key = true;         // the server answers with its public value
  std::int32_t cipher_id = -1;  // -1: no cipher id (password-only encryption)
  bool crc = false;
  std::int32_t compress = 0;
  std::uint8_t compress_id = 0;
  bool answer_startup = true;
  std::string password = "pw-1";
  // When set, the next request after the login is refused with this text
  // (code -2007), written in the session encoding (UTF-8).
  std::string refusal_after_login{};
};

// Records what serve got: the decoded login, if one arrived, and the first codec or decode error,
// which ends the session.
struct Seen {
  std::optional<LoginRequest> login;
  std::optional<sqldb::Error> error;
};

// One session, server side, with the same frame codec and message codecs the
// substitute server uses.
Seen serve(Transport& t, const Offer& offer) {
  Seen seen;
  FrameCodec codec;
  PacketBuffer buf;
  // Stores the error and returns the partial Seen, so a test can still assert on what the server
  // received before the failure.
  auto fail = [&](const sqldb::Error& e) {
    seen.error = e;
    return seen;
  };
  if (auto r = codec.read(t, buf); !r) return fail(r.error());
  auto req = read_startup_request(buf);
  if (!req) return fail(req.error());
  if (!offer.answer_startup) {
    // Blocks on a single byte until the client closes or times out; that is how the deadline and
    // Close tests get an exchange that never completes.
    std::uint8_t byte;
    (void)t.read_some({&byte, 1});  // until the client gives up
    return seen;
  }
  StartupResponse resp;
  resp.charset = 1;
  resp.compress = offer.compress;
  resp.compress_id = offer.compress_id;
  resp.crc = offer.crc;
  resp.msg_version = 8;
  resp.server_version = "8.1.1.1";
  std::unique_ptr<dm::security::SymmCipher> cipher;
  // The server key is sent only when the client asked for login encryption and the offer allows
  // it. That is how the send_key = false case leaves a client that wants encryption without a key.
  if (req->login_encrypt && offer.send_key) {
    auto key = dm::security::NewClientKeyPair();
    auto pub = dm::security::Bn2Bytes(key->y, 64);
    resp.public_key.assign(pub.begin(), pub.end());
    resp.cipher_id = offer.cipher_id;
    // The session key comes from the server's own key pair and the client's public value in the
    // startup request; both sides must derive the same key for login decryption to succeed.
    auto session = dm::security::ComputeSessionKey(
        *key,
        {reinterpret_cast<const std::uint8_t*>(req->public_key.data()), req->public_key.size()});
    auto built =
        dm::security::NewSymmCipher(offer.cipher_id == -1 ? 132 : offer.cipher_id, *session);
    // If no cipher can be built, as with cipher id 0, the cipher stays null and the server falls
    // back to a plain login read. The client is expected to stop before that read.
    if (built) cipher = std::move(*built);
  }
  write_startup_response(buf, resp);
  if (auto r = codec.write(t, buf); !r) return fail(r.error());

  // A cipher id of -1 means the cipher only protects the login password. Any other id also
  // encrypts every frame body.
  bool encrypt_msg = cipher && offer.cipher_id != -1;
  // The mode is switched only after the startup response has been written in plain form. The
  // client likewise reads that response before changing its own mode, so the order here must
  // match.
  codec.set_mode(FrameMode{offer.crc, offer.compress, offer.compress_id,
                           encrypt_msg ? cipher.get() : nullptr});
  if (auto r = codec.read(t, buf); !r) return fail(r.error());
  // When only the password is encrypted, the cipher is handed to the login decoder instead of the
  // codec.
  auto login = read_login_request(buf, cipher && !encrypt_msg ? cipher.get() : nullptr);
  if (!login) return fail(login.error());
  seen.login = *login;
  // A wrong password gets error -2501 in place of a login response; the session fields set in the
  // other branch are the values the tests compare in SessionFacts.
  if (login->password != offer.password) {
    write_error_response(buf, CMD_LOGIN, 0, -2501, "invalid user or password");
  } else {
    LoginResponse ok;
    ok.instance_name = "DMSERVER";
    ok.db_name = "DAMENG";
    ok.session_id = 4242;
    ok.svr_mode = 1;
    write_login_response(buf, ok);
  }
  if (auto r = codec.write(t, buf); !r) return fail(r.error());
  if (!offer.refusal_after_login.empty()) {
    if (auto r = codec.read(t, buf); !r) return fail(r.error());
    // The refusal echoes the command of whatever request the client sent, read from the frame
    // header, so any request after login can trigger it.
    const auto command =
        dm::proto::codec::load<std::int16_t>(buf.data() + dm::proto::frame::kCommandOffset);
    write_error_response(buf, command, 0, -2007, offer.refusal_after_login);
    if (auto r = codec.write(t, buf); !r) return fail(r.error());
  }
  return seen;
}

// The password always matches Offer's default, so only an offer that overrides password sees a
// failed login.
SessionSettings settings_for(const Offer& offer) {
  SessionSettings s;
  s.user = "SYSDBA";
  s.password = "pw-1";
  s.hostName = "client";
  s.loginEncrypt = offer.login_encrypt;
  return s;
}

struct Session {
  std::unique_ptr<Access> access;
  std::future<Seen> server;
};

// The offer is captured by value, so the server thread keeps its own copy after the caller's Offer
// goes away. A future from std::async waits for its thread when destroyed, so a Session never
// outlives its server.
Session start(const Offer& offer) {
  auto [client, server] = testing::pipe_pair();
  Session s;
  s.access = std::make_unique<Access>(std::move(client));
  s.server = std::async(std::launch::async,
                        [t = std::move(server), offer]() mutable { return serve(*t, offer); });
  return s;
}

TEST(Access, EstablishesASessionInEveryMode) {
  const Offer offers[] = {
      {.name = "plain", .login_encrypt = false},
      {.name = "password only, CRC", .crc = true},
      {.name = "AES-128 CBC bodies, zlib always, CRC",
       .cipher_id = 514,
       .crc = true,
       .compress = 1,
       .compress_id = 2},
      {.name = "RC4 bodies, Snappy above 8 KiB",
       .cipher_id = 4097,
       .compress = 2,
       .compress_id = 1},
      {.name = "DES CFB bodies", .cipher_id = 132},
  };
  for (const auto& offer : offers) {
    SCOPED_TRACE(offer.name);
    Session s = start(offer);
    SessionSettings settings = settings_for(offer);
    SessionFacts facts;
    auto r = s.access->connect(sqldb::Context::background(), settings, facts);
    // The server's result is collected before any assertion; this way a client failure still joins
    // the thread and shows the server-side error too.
    Seen seen = s.server.get();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_FALSE(seen.error) << seen.error->text();
    EXPECT_EQ(seen.login->user, "SYSDBA");
    EXPECT_EQ(seen.login->password, "pw-1");
    EXPECT_EQ(facts.ServerVersion, "8.1.1.1");
    EXPECT_EQ(facts.serverEncoding, "UTF-8");
    EXPECT_EQ(facts.InstanceName, "DMSERVER");
    EXPECT_EQ(facts.SessionID, 4242);
    EXPECT_EQ(s.access->crcCheck(), offer.crc);
    // For example, "plain" sets login_encrypt false, so both flags are false. "password only, CRC"
    // keeps cipher_id -1, so only encryptPwd is true. Every other row has a cipher id, so only
    // encryptMsg is true.
    bool keyed = offer.login_encrypt && offer.send_key;
    EXPECT_EQ(s.access->encryptPwd(), keyed && offer.cipher_id == -1);
    EXPECT_EQ(s.access->encryptMsg(), keyed && offer.cipher_id != -1);
    EXPECT_TRUE(s.access->Close());
    EXPECT_TRUE(s.access->Close());  // a second close does nothing
    EXPECT_TRUE(s.access->closed());
  }
}

TEST(Access, ServerTextsAfterLoginAreReadInTheSessionEncoding) {
  // The refusal text is not ASCII, so a wrong decoding of the server's text would break the
  // substring match below.
  Offer offer{.cipher_id = 514, .refusal_after_login = "语法分析出错: near \"selec\""};
  Session s = start(offer);
  SessionSettings settings = settings_for(offer);
  SessionFacts facts;
  ASSERT_TRUE(s.access->connect(sqldb::Context::background(), settings, facts));
  ASSERT_EQ(facts.serverEncoding, "UTF-8");
  // Rollback is simply a request sent after login; the server refuses it with -2007, carrying the
  // text above.
  auto r = s.access->Rollback();
  Seen seen = s.server.get();
  ASSERT_FALSE(seen.error) << seen.error->text();
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), -2007);
  EXPECT_NE(r.error().text().find("语法分析出错: near \"selec\""), std::string::npos)
      << r.error().text();
}

TEST(Access, WrongPasswordIsTheServersError) {
  Offer offer{.cipher_id = 514, .password = "other"};
  Session s = start(offer);
  SessionSettings settings = settings_for(offer);
  SessionFacts facts;
  auto r = s.access->connect(sqldb::Context::background(), settings, facts);
  s.server.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), -2501);
  EXPECT_EQ(dm::as_dm_error(r.error())->ErrText, "invalid user or password");
  // The error text must not contain the password the client sent.
  EXPECT_EQ(r.error().text().find("pw-1"), std::string::npos);
}

// Cipher id 0 yields no cipher on either side; the client must refuse with 6069 and name the id
// instead of sending the login.
TEST(Access, EncryptionWithoutABuildableCipherFailsBeforeLogin) {
  Offer offer{.cipher_id = 0};
  Session s = start(offer);
  SessionSettings settings = settings_for(offer);
  SessionFacts facts;
  auto r = s.access->connect(sqldb::Context::background(), settings, facts);
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6069);
  EXPECT_NE(r.error().text().find("cipher id 0"), std::string::npos);
  // The server thread is still blocked reading the login frame; closing the client ends that read,
  // so the future can be joined.
  ASSERT_TRUE(s.access->Close());
  Seen seen = s.server.get();
  EXPECT_FALSE(seen.login);  // no login went out
}

TEST(Access, NoLoginGoesOutLessProtectedThanTheSettingsAsk) {
  struct Case {
    const char* name;
    Offer offer;
    std::string ssl_cert;  // a TLS file named in the settings
    std::int32_t code;
    const char* hint;
  };
  // Each row has the client ask for more protection than the server offers. The first asks for
  // login encryption and gets no key (6069). The second names TLS files while the server offers no
  // TLS (20002). The error must carry a hint and must never contain the password.
  const Case cases[] = {
      {"login encryption asked, no key offered",
       {.send_key = false},
       "",
       6069,
       "loginEncrypt=false"},
      {"TLS files named, no TLS offered",
       {.login_encrypt = false},
       "/nonexistent/client-cert.pem",
       20002,
       "offers no TLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = start(c.offer);
    SessionSettings settings = settings_for(c.offer);
    settings.sslCertPath = c.ssl_cert;
    SessionFacts facts;
    auto r = s.access->connect(sqldb::Context::background(), settings, facts);
    ASSERT_FALSE(r);
    EXPECT_EQ(dm_code(r.error()), c.code) << r.error().text();
    EXPECT_NE(r.error().text().find(c.hint), std::string::npos) << r.error().text();
    EXPECT_EQ(r.error().text().find("pw-1"), std::string::npos);
    ASSERT_TRUE(s.access->Close());
    Seen seen = s.server.get();
    EXPECT_FALSE(seen.login);  // the server never received the credentials
  }
}

TEST(Access, CallersDeadlineBoundsEstablishment) {
  Offer offer{.answer_startup = false};
  Session s = start(offer);
  SessionSettings settings = settings_for(offer);
  SessionFacts facts;
  // The server never answers the startup request, so only the 200 ms deadline can end connect.
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(200ms);
  auto began = std::chrono::steady_clock::now();
  auto r = s.access->connect(ctx, settings, facts);
  auto took = std::chrono::steady_clock::now() - began;
  // cancel releases the context's timer once the result is in.
  cancel();
  s.server.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqldb::Marker::deadline_exceeded)) << r.error().text();
  EXPECT_NE(r.error().text().find("context deadline exceeded"), std::string::npos);
  // The 2 s bound shows connect returned because of the deadline, not because the server side gave
  // up.
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(s.access->closed());
}

TEST(Access, CloseFromAnotherThreadFailsABlockedExchange) {
  Offer offer{.answer_startup = false};
  Session s = start(offer);
  SessionSettings settings = settings_for(offer);
  SessionFacts facts;
  // After 100 ms, Close is called from another thread while connect is still waiting for the
  // startup response; std::jthread joins this thread at the end of the test.
  std::jthread closer([&] {
    std::this_thread::sleep_for(100ms);
    (void)s.access->Close();
  });
  auto began = std::chrono::steady_clock::now();
  auto r = s.access->connect(sqldb::Context::background(), settings, facts);
  auto took = std::chrono::steady_clock::now() - began;
  s.server.get();
  ASSERT_FALSE(r);
  // A Close that interrupts the exchange turns into code 6001 with the bad_connection marker.
  EXPECT_EQ(dm_code(r.error()), 6001);
  EXPECT_TRUE(r.error().is(sqldb::Marker::bad_connection));
  EXPECT_LT(took, 2s);
}

TEST(Access, DialFailureNamesTheAddress) {
  SessionSettings s;
  s.host = "127.0.0.1";
  s.port = 1;  // nothing listens on port 1
  auto r = Access::newAccess(s, sqldb::Context::background());
  ASSERT_FALSE(r);
  EXPECT_EQ(dm_code(r.error()), 6001);
  // A line of its own after the address says why, in the system's words.
  const std::string text = r.error().text();
  const auto address = text.find("dial address: 127.0.0.1:1\n");
  ASSERT_NE(address, std::string::npos) << text;
  // The search for the refusal reason starts at the address line, so the system's message has to
  // follow the address and not come before it.
  EXPECT_NE(text.find(std::strerror(ECONNREFUSED), address), std::string::npos) << text;
}

TEST(Access, DialFailureAfterTheContextEndedIsTheContextsError) {
  SessionSettings s;
  s.host = "127.0.0.1";
  s.port = 1;
  auto [ctx, cancel] = sqldb::Context::background().with_cancel();
  // The context is already canceled before the dial, so the error must report the cancellation
  // instead of the refused connection.
  cancel();
  auto r = Access::newAccess(s, ctx);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqldb::Marker::canceled)) << r.error().text();
  EXPECT_NE(r.error().text().find("context canceled"), std::string::npos);
}

}  // namespace
}  // namespace dm::session
