#pragma once
// Access: the session transport of one DM connection.
//
// Owns the transport (socket, optional TLS), the frame buffer, the frame
// codec and the session cipher. Every request travels as one exchange:
// Message::encode, seal + write, read + open, Message::decode (roundTrip),
// or as its two halves (send, receive) when several requests go out before
// their replies are read.
//
// Lifecycle: open (dialled) -> started (startup applied, TLS per the
// response) -> keyed (cipher built when encryption was agreed) -> logged in
// -> closed. connect() runs the whole establishment; an Access is never
// reused after Close().
//
// Threading: one caller at a time for every operation except Close(), which
// may come from another thread (a cancellation watcher): a read blocked in an
// exchange then fails promptly with a communication error.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dm/security/cipher.h"
#include "dm/session/frame_codec.h"
#include "dm/session/lob_messages.h"
#include "dm/session/message.h"
#include "dm/session/session_security.h"
#include "dm/session/session_settings.h"
#include "dm/session/startup_message.h"
#include "dm/proto/text_codec.h"
#include "dm/session/transport.h"
#include "sqldb/context.h"
#include "sqldb/result.h"

namespace dm::session {

class Access {
 public:
  // Dials settings.host:settings.port over TCP (keep-alive 2 s, no-delay).
  // The dial is bounded by socketTimeout seconds (0: none) and by ctx.
  // Failure: ECGO_COMMUNITION_ERROR, detail "\tdial address: host:port";
  // when ctx ended first, ctx's error wrapping it.
  static sqldb::Result<std::unique_ptr<Access>> newAccess(const SessionSettings& settings,
                                                          const sqldb::Context& ctx);

  // A transport over an already-open byte stream. `security` null: the
  // dm/security-backed default.
  explicit Access(std::unique_ptr<Transport> transport,
                  std::unique_ptr<SessionSecurity> security = nullptr);
  ~Access();
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // Establishes the session: startup, TLS by sslEncrypt, key exchange and
  // cipher, login. The login is refused, before it is sent, when the server
  // does not offer what the settings demand (TLS when TLS files are named; a
  // key exchange when loginEncrypt is set). `facts` receives what the responses set. ctx bounds the
  // whole of it: when ctx ends, the transport is closed and the result is
  // ctx's error (deadline exceeded / canceled) wrapping the failure.
  // `text` is the connection's conversion state (null: fresh lookups).
  sqldb::Result<void> connect(const sqldb::Context& ctx, const SessionSettings& settings,
                              SessionFacts& facts, dm::proto::TextConnection* text = nullptr);

  // connect without a context: for a caller that watches its own and closes
  // the transport (Close) to stop a blocked establishment.
  sqldb::Result<void> establish(const SessionSettings& settings, SessionFacts& facts,
                                dm::proto::TextConnection* text = nullptr);

  // The steps of connect, for callers that drive them one by one.
  sqldb::Result<StartupResponse> startup(const SessionSettings& settings, SessionFacts& facts);
  sqldb::Result<void> start_tls(const SessionSettings& settings, const SessionFacts& facts);
  sqldb::Result<void> init_cipher(const SessionSettings& settings, const StartupResponse& resp);
  sqldb::Result<void> login(const SessionSettings& settings, SessionFacts& facts);

  // One exchange. Errors: the message's encode error (nothing sent), frame
  // and transport errors (bad_connection), the server's DmError. A reply
  // under another command than the request's is a malformed frame. Every
  // bad_connection failure closes the transport: a session whose replies
  // cannot be trusted carries nothing more.
  sqldb::Result<void> roundTrip(Message& message);

  // The halves of roundTrip, for requests sent ahead of their replies:
  // send encodes and writes `message`; receive reads the next reply, which
  // must answer `message`'s command, and decodes it into `message`. The
  // server answers in request order. Same errors and the same closing rule
  // as roundTrip. The caller bounds how many replies it leaves unread: the
  // server stops reading requests while its replies wait in full buffers.
  sqldb::Result<void> send(Message& message);
  sqldb::Result<void> receive(Message& message);

  // Rollback of the current transaction (command 9).
  sqldb::Result<void> Rollback();
  // Large objects kept on the server. new_lob_flag is the connection's
  // NewLobFlag (the extended location fields travel when it is set).
  sqldb::Result<std::int64_t> lobLength(const LobLocation& lob, bool new_lob_flag);
  sqldb::Result<std::string> lobRead(LobLocation& lob, std::int32_t start, std::int32_t length,
                                     bool new_lob_flag);
  // `length` bytes from byte `start`, read in pieces of at most 32000. The
  // result holds only bytes the server delivered: a LOB that ends (an empty
  // piece, or the read-over mark) before `length` bytes, and a piece longer
  // than asked for, are malformed responses.
  sqldb::Result<std::string> readBlob(LobLocation& lob, std::int32_t start, std::int32_t length,
                                      bool new_lob_flag);
  // `length` characters from character `start`, in pieces of at most 16000
  // characters, converted from `text.charset` and counted in code points;
  // an early end is malformed, as for readBlob.
  sqldb::Result<std::string> readClob(LobLocation& lob, std::int32_t start, std::int32_t length,
                                      const TextContext& text, bool new_lob_flag);

  // Bounds every later exchange: reads and writes fail (bad_connection)
  // once `deadline` has passed; nullopt lifts the bound.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    transport_->set_deadline(deadline);
  }

  // Closes the transport once; later calls do nothing and succeed. Safe from
  // another thread.
  sqldb::Result<void> Close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  bool crcCheck() const { return codec_.mode().crc; }
  bool encryptPwd() const { return encrypt_pwd_; }
  bool encryptMsg() const { return encrypt_msg_; }
  const std::string& uKeyRandom() const { return ukey_random_; }
  TextContext text_context(const SessionSettings& settings, const SessionFacts& facts) const;

  // The frame buffer of the last exchange (header + plain body after a
  // receive). Owned by the Access.
  dm::proto::PacketBuffer& buffer() { return buf_; }
  const FrameCodec& codec() const { return codec_; }

 private:
  // Refuses a login whose credentials would go out less protected than the
  // settings ask: TLS files named but no TLS offered, or loginEncrypt set
  // but no key exchange (hence no cipher) agreed.
  sqldb::Result<void> credentials_protected(const SessionSettings& settings,
                                            const SessionFacts& facts) const;
  // Seals and writes the frame in buf_.
  sqldb::Result<void> write_frame();
  // Reads the next reply into buf_; it must carry `command`.
  sqldb::Result<void> read_reply(std::int16_t command);
  // A bad_connection failure closes the transport.
  sqldb::Result<void> closing_on_break(sqldb::Result<void> done);

  std::unique_ptr<Transport> transport_;
  std::unique_ptr<SessionSecurity> security_;
  std::unique_ptr<dm::security::Cipher> cipher_;
  dm::proto::TextConnection* text_ = nullptr;
  TextContext session_text_;  // the session encoding, once logged in
  dm::proto::PacketBuffer buf_;
  FrameCodec codec_;
  bool encrypt_pwd_ = false;
  bool encrypt_msg_ = false;
  std::string ukey_random_;
  std::atomic<bool> closed_{false};
};

}  // namespace dm::session
