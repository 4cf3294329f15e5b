/*
 * Opens a DM session over TCP and carries request and reply messages on it. newAccess dials the
 * server. connect runs establishment in a fixed order — startup exchange, optional TLS, cipher
 * setup from the key exchange, then login — with a watcher thread that closes the transport when
 * the caller's context ends. Each message goes through roundTrip: it is encoded into buf_, written
 * as a frame by codec_, and its reply is read back into the same buf_, checked for its command,
 * and decoded. Failures marked bad_connection close the transport. LOB reads loop over bounded
 * pieces and fail if the server stops short of the asked length.
 */
#include "dm/session/access.h"

#include <algorithm>
#include <exception>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/wire_error.h"
#include "dm/session/default_security.h"
#include "dm/session/login_message.h"
#include "dm/session/tcp_transport.h"
#include "net/tcp_conn.h"

namespace dm::session {

namespace {

// Used when the startup reply carries -1. In symm_cipher's tables, 132 is algorithm 128 (DES) with
// mode 4 (CFB).
constexpr std::int32_t kDefaultCipherId = 132;
constexpr std::int32_t kDefaultHashId = 4352;
// Ids 1..4999 go to the built-in ciphers, and 5000 and above go to external libraries.
constexpr std::int32_t kLastBuiltInCipherId = 4999;
constexpr std::int32_t kFirstExternalCipherId = 5000;

// The caller's deadline or cancellation takes precedence over the failure it
// caused (a closed socket reads as a communication error).
sqldb::Error context_error(const sqldb::Error& ctx_err, const sqldb::Error& cause) {
  // Only a deadline keeps its own marker; any other end of the context is reported as canceled.
  // The cause is wrapped with the context's text and ": " in front.
  sqldb::Marker marker = ctx_err.is(sqldb::Marker::deadline_exceeded)
                             ? sqldb::Marker::deadline_exceeded
                             : sqldb::Marker::canceled;
  return sqldb::Error::wrap(cause, ctx_err.text() + ": ").marked(marker);
}

}  // namespace

sqldb::Result<std::unique_ptr<Access>> Access::newAccess(const SessionSettings& settings,
                                                         const sqldb::Context& ctx) {
  std::string address = fmt::format("{}:{}", settings.host, settings.port);
  net::DialOptions options;
  // A socketTimeout of zero or below is passed as zero seconds.
  options.timeout = std::chrono::seconds(settings.socketTimeout > 0 ? settings.socketTimeout : 0);
  options.keep_alive_period = std::chrono::seconds(2);
  options.no_delay = true;
  options.context = ctx;
  // A port outside 0..65535 becomes an "invalid port" failure without dialling. It then gets the
  // same communication-error wrapping as a failed dial.
  auto conn =
      settings.port >= 0 && settings.port <= 65535
          ? net::TcpConn::Dial(settings.host, static_cast<std::uint16_t>(settings.port), options)
          : sqldb::Result<std::unique_ptr<net::TcpConn>>(sqldb::fail(sqldb::Error("invalid port")));
  if (!conn) {
    sqldb::Error err = dm::raise(ECGO_COMMUNITION_ERROR,
                                 "\tdial address: " + address + "\n" + conn.error().text());
    // If the context has already ended, its error takes the lead over the dial failure.
    if (auto ctx_err = ctx.err()) return sqldb::fail(context_error(*ctx_err, err));
    return sqldb::fail(err);
  }
  return std::make_unique<Access>(std::make_unique<TcpTransport>(std::move(*conn)));
}

// Without a given security object, make_default_security supplies one.
Access::Access(std::unique_ptr<Transport> transport, std::unique_ptr<SessionSecurity> security)
    : transport_(std::move(transport)),
      security_(security ? std::move(security) : make_default_security()) {}

Access::~Access() = default;

TextContext Access::text_context(const SessionSettings& settings, const SessionFacts& facts) const {
  return TextContext{text_, facts.session_encoding(settings)};
}

sqldb::Result<void> Access::connect(const sqldb::Context& ctx, const SessionSettings& settings,
                                    SessionFacts& facts, dm::proto::TextConnection* text) {
  // A context that has already ended stops the call before anything is sent.
  if (auto ctx_err = ctx.err()) return sqldb::fail(*ctx_err);
  // A context that can never end needs no watcher thread.
  if (!ctx.may_end()) return establish(settings, facts, text);
  sqldb::Result<void> result;
  {
    // Establishment blocks on the server; when the caller's context ends, the
    // transport is closed under it and the blocked read fails at once.
    std::jthread watcher([this, ctx](std::stop_token stop) {
      if (ctx.wait(stop)) (void)Close();
    });
    result = establish(settings, facts, text);
    watcher.request_stop();
  }
  // A failure seen after the context ended is reported as the context's error wrapping the
  // failure.
  if (!result) {
    if (auto ctx_err = ctx.err()) return sqldb::fail(context_error(*ctx_err, result.error()));
  }
  return result;
}

// The order matters. startup sets the encryption flags and frame mode, start_tls wraps the
// transport before any key material moves, init_cipher needs the server's public key, and login
// depends on all three.
sqldb::Result<void> Access::establish(const SessionSettings& settings, SessionFacts& facts,
                                      dm::proto::TextConnection* text) {
  text_ = text;
  SQLDB_ASSIGN_OR_RETURN(StartupResponse resp, startup(settings, facts));
  SQLDB_RETURN_IF_ERROR(start_tls(settings, facts));
  if (encrypt_msg_ || encrypt_pwd_) SQLDB_RETURN_IF_ERROR(init_cipher(settings, resp));
  return login(settings, facts);
}

sqldb::Result<StartupResponse> Access::startup(const SessionSettings& settings,
                                               SessionFacts& facts) {
  std::string public_key;
  // A client public key is sent only when the DSN asks for an encrypted login; otherwise
  // public_key stays empty.
  if (settings.loginEncrypt) {
    SQLDB_ASSIGN_OR_RETURN(public_key, security_->public_key());
  }
  StartupMessage message(settings, std::move(public_key), facts, text_context(settings, facts));
  SQLDB_RETURN_IF_ERROR(roundTrip(message));
  const StartupResponse& resp = message.response();
  // A server key with cipher_id -1 means only the password is encrypted. A key with any other id
  // means every message body is encrypted. No key means neither.
  bool has_key = !resp.public_key.empty();
  encrypt_pwd_ = has_key && resp.cipher_id == -1;
  encrypt_msg_ = has_key && resp.cipher_id != -1;
  ukey_random_ = facts.uKeyRandom;
  // The CRC choice comes from the reply, and compression from the facts. The cipher is added to
  // this mode later in init_cipher.
  FrameMode mode;
  mode.crc = resp.crc;
  mode.compress = facts.compress;
  mode.compress_id = facts.compressID;
  codec_.set_mode(mode);
  return resp;
}

sqldb::Result<void> Access::start_tls(const SessionSettings& settings, const SessionFacts& facts) {
  // TLS runs only when the server reports sslEncrypt 1 or 2. The call passes whether it was 1.
  if (facts.sslEncrypt != 1 && facts.sslEncrypt != 2) return sqldb::ok();
  TlsOptions options{settings.sslCertPath, settings.sslKeyPath, settings.user, settings.sslCaFile};
  auto done = transport_->start_tls(options, facts.sslEncrypt == 1);
  if (!done) return sqldb::fail(dm::raise(ECGO_INIT_SSL_FAILED, "\n" + done.error().text()));
  return sqldb::ok();
}

sqldb::Result<void> Access::init_cipher(const SessionSettings& settings,
                                        const StartupResponse& resp) {
  // For example, -1 becomes 132, and any other value is used as sent.
  std::int32_t cipher_id = resp.cipher_id == -1 ? kDefaultCipherId : resp.cipher_id;
  std::int32_t hash_id = resp.hash_id == -1 ? kDefaultHashId : resp.hash_id;
  SQLDB_ASSIGN_OR_RETURN(std::string key, security_->session_key(resp.public_key));
  // A built-in id needs a non-empty session key. An empty key, an id of 0, or a negative id other
  // than -1 falls through to the error below.
  if (cipher_id >= 1 && cipher_id <= kLastBuiltInCipherId && !key.empty()) {
    SQLDB_ASSIGN_OR_RETURN(cipher_, security_->symm_cipher(cipher_id, key));
  } else if (cipher_id >= kFirstExternalCipherId) {
    auto cipher = security_->third_part_cipher(cipher_id, key, settings.cipherPath, hash_id);
    if (!cipher) {
      return sqldb::fail(dm::raise(THIRD_PART_CIPHER_INIT_FAILED, "\n" + cipher.error().text()));
    }
    cipher_ = std::move(*cipher);
  } else {
    // Encryption was agreed but no cipher can serve it: going on would send
    // the credentials or every body in the clear.
    return sqldb::fail(dm::raise(ECGO_INVALID_CIPHER, fmt::format("\tcipher id {}", cipher_id)));
  }
  FrameMode mode = codec_.mode();
  // The frame codec encrypts bodies only when messages are to be encrypted. For a password-only
  // agreement, login hands the cipher to LoginMessage instead.
  mode.cipher = encrypt_msg_ ? cipher_.get() : nullptr;
  codec_.set_mode(mode);
  return sqldb::ok();
}

sqldb::Result<void> Access::login(const SessionSettings& settings, SessionFacts& facts) {
  // The check runs before the login message is built, so refused credentials are never encoded.
  SQLDB_RETURN_IF_ERROR(credentials_protected(settings, facts));
  LoginMessage message(settings, facts, encrypt_pwd_ ? cipher_.get() : nullptr,
                       text_context(settings, facts));
  SQLDB_RETURN_IF_ERROR(roundTrip(message));
  // From here on the server writes its texts in the session encoding.
  session_text_ = text_context(settings, facts);
  return sqldb::ok();
}

sqldb::Result<void> Access::credentials_protected(const SessionSettings& settings,
                                                  const SessionFacts& facts) const {
  // The startup reply is not authenticated: whoever answers it could
  // otherwise talk the client out of the protection the DSN asked for.
  bool asks_tls =
      !settings.sslCertPath.empty() || !settings.sslKeyPath.empty() || !settings.sslCaFile.empty();
  // For example, a DSN naming sslCaFile against a server replying with sslEncrypt 0 stops here.
  if (asks_tls && facts.sslEncrypt != 1 && facts.sslEncrypt != 2) {
    return sqldb::fail(dm::raise(ECGO_INIT_SSL_FAILED,
                                 "\nthe server offers no TLS, but the connection names TLS files "
                                 "(sslCertPath, sslKeyPath, sslCaFile); the login was not sent"));
  }
  // cipher_ is null when the server sent no public key, because init_cipher did not run then.
  if (settings.loginEncrypt && cipher_ == nullptr) {
    return sqldb::fail(dm::raise(
        ECGO_INVALID_CIPHER,
        "\tthe server offers no key exchange, so the password would travel in the clear; the "
        "login was not sent (loginEncrypt=false in the DSN allows an unencrypted login)"));
  }
  return sqldb::ok();
}

// The reply is read only after the request was written in full.
sqldb::Result<void> Access::roundTrip(Message& message) {
  SQLDB_RETURN_IF_ERROR(send(message));
  return receive(message);
}

sqldb::Result<void> Access::send(Message& message) {
  // buf_ is shared by every message, and the reply read in receive overwrites the encoded request.
  message.useSessionText(session_text_);
  SQLDB_RETURN_IF_ERROR(message.encode(buf_));
  return closing_on_break(write_frame());
}

sqldb::Result<void> Access::receive(Message& message) {
  // decode runs only when the frame was read and its command matched. Either failure passes
  // through closing_on_break.
  auto done = read_reply(message.command());
  if (done) done = message.decode(buf_);
  return closing_on_break(std::move(done));
}

sqldb::Result<void> Access::closing_on_break(sqldb::Result<void> done) {
  // A reply that cannot be read, or was not the one asked for, leaves the
  // session out of step with the server (or in a stranger's hands): nothing
  // more may travel on it.
  if (!done && done.error().is(sqldb::Marker::bad_connection)) (void)Close();
  return done;
}

sqldb::Result<void> Access::write_frame() {
  // Exceptions from the codec become bad_connection errors, so closing_on_break shuts the
  // transport as for any broken read or write.
  try {
    return codec_.write(*transport_, buf_);
  } catch (const std::exception& e) {
    return sqldb::fail(
        sqldb::Error(fmt::format("internal error: {}", e.what()), sqldb::Marker::bad_connection));
  }
}

sqldb::Result<void> Access::read_reply(std::int16_t command) {
  try {
    SQLDB_RETURN_IF_ERROR(codec_.read(*transport_, buf_));
  } catch (const std::exception& e) {
    return sqldb::fail(
        sqldb::Error(fmt::format("internal error: {}", e.what()), sqldb::Marker::bad_connection));
  }
  // The server answers every request with its command; a reply under another
  // command would be read by the wrong decoder.
  if (std::int16_t answered = FrameCodec::command_of(buf_); answered != command) {
    return sqldb::fail(dm::proto::malformedFrame(
        fmt::format("reply of command {} to a request of command {}", answered, command)));
  }
  return sqldb::ok();
}

sqldb::Result<void> Access::Rollback() {
  RollbackMessage message;
  return roundTrip(message);
}

// Returns the length the server reports in its reply.
sqldb::Result<std::int64_t> Access::lobLength(const LobLocation& lob, bool new_lob_flag) {
  LobLengthMessage message(lob, new_lob_flag);
  SQLDB_RETURN_IF_ERROR(roundTrip(message));
  return message.length;
}

sqldb::Result<std::string> Access::lobRead(LobLocation& lob, std::int32_t start,
                                           std::int32_t length, bool new_lob_flag) {
  LobReadMessage message(lob, start, length, new_lob_flag);
  SQLDB_RETURN_IF_ERROR(roundTrip(message));
  return std::move(message.piece);
}

namespace {

// The server said the LOB holds `length` units from `start`; a read that
// ends before them would hand a truncated value over as a whole one.
sqldb::Error lobEndedEarly(std::int64_t got, std::int32_t wanted, std::string_view unit) {
  return dm::proto::malformedFrame(fmt::format("LOB ended after {} of {} {}", got, wanted, unit));
}

}  // namespace

sqldb::Result<std::string> Access::readBlob(LobLocation& lob, std::int32_t start,
                                            std::int32_t length, bool new_lob_flag) {
  std::string result;
  // Only up to one piece is reserved before the server has sent data. The full length is reserved
  // after the first non-empty piece, so an announced length with no data allocates little.
  if (length > 0) result.reserve(static_cast<std::size_t>(std::min(length, kBlobPiece)));
  std::int32_t copied = 0;
  while (copied < length) {
    // Each request asks for what is still missing, capped at kBlobPiece. For example, 10 bytes
    // answered with 6 move start on by 6 and ask for 4 next.
    std::int32_t want = std::min(length - copied, kBlobPiece);
    SQLDB_ASSIGN_OR_RETURN(std::string piece, lobRead(lob, start, want, new_lob_flag));
    // A piece longer than requested would push copied past length and shift start.
    if (piece.size() > static_cast<std::size_t>(want)) {
      return sqldb::fail(dm::proto::malformedFrame(
          fmt::format("LOB piece of {} bytes where {} were asked for", piece.size(), want)));
    }
    // An empty piece ends the loop, and the length check below reports the shortfall.
    if (piece.empty()) break;
    if (result.empty()) result.reserve(static_cast<std::size_t>(length));
    result += piece;
    copied += static_cast<std::int32_t>(piece.size());
    start += static_cast<std::int32_t>(piece.size());
    // readOver set by the server ends reading. A short total still fails below.
    if (lob.readOver) break;
  }
  // For example, 6 of 10 bytes gives "LOB ended after 6 of 10 bytes".
  if (copied < length) return sqldb::fail(lobEndedEarly(copied, length, "bytes"));
  return result;
}

sqldb::Result<std::string> Access::readClob(LobLocation& lob, std::int32_t start,
                                            std::int32_t length, const TextContext& text,
                                            bool new_lob_flag) {
  std::string result;
  std::int32_t copied = 0;
  while (copied < length) {
    std::int32_t want = std::min(length - copied, kClobPiece);
    SQLDB_ASSIGN_OR_RETURN(std::string piece, lobRead(lob, start, want, new_lob_flag));
    if (piece.empty()) break;
    // Each piece is converted from the session charset to UTF-8 before counting.
    dm::proto::ByteView bytes(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    SQLDB_ASSIGN_OR_RETURN(std::string utf8, dm::proto::decodeText(bytes, text.charset, text.conn));
    // Positions count characters: multi-byte characters must not shift them.
    std::int32_t chars = 0;
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "héllo" is 6
    // bytes but 5 characters, so start advances by 5.
    for (unsigned char c : utf8) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    if (chars > want) {
      return sqldb::fail(dm::proto::malformedFrame(
          fmt::format("LOB piece of {} characters where {} were asked for", chars, want)));
    }
    result += utf8;
    copied += chars;
    start += chars;
    if (lob.readOver) break;
  }
  if (copied < length) return sqldb::fail(lobEndedEarly(copied, length, "characters"));
  return result;
}

// Only the call that flips closed_ from false to true closes the transport. Later or concurrent
// calls return ok at once, even while the first is still closing.
sqldb::Result<void> Access::Close() {
  bool expected = false;
  if (!closed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return sqldb::ok();
  auto done = transport_->close();
  if (!done) {
    // A failed close clears the flag again, so a later Close tries once more.
    closed_.store(false, std::memory_order_release);
    return done;
  }
  return sqldb::ok();
}

}  // namespace dm::session
