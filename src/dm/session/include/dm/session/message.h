#pragma once
// Message: the shared life of one request/response exchange.
//
// encode: empty the frame, give it a zeroed header, let the class write its
// header fields (offsets 20..63) and body (encodeBody), then write the common
// fields stmtHandle, command and bodyLength (encodeHeader). decode: position
// after the header and check the return code (decodeHeader), let the class
// read its fields (decodeBody), then afterDecode.
//
// Return codes: 0, positive and -7036 (EC_RN_EXCEED_ROWSET_SIZE) are success;
// anything else is a server error returned as a DmError with the server's
// code and text (dm::raise_server). Every response body starts with four
// i32-length-prefixed fields of which only the fourth, the server's message
// in the session encoding, is read.
//
// A message lives for one exchange and is used by one thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dm/proto/text_codec.h"
#include "dm/proto/packet_buffer.h"
#include "sqldb/result.h"

namespace dm::session {

// How texts in a message are converted: the connection's conversion state
// (none: a fresh lookup per conversion) and the session encoding ("UTF-8",
// "GB18030", "EUC-KR").
struct TextContext {
  dm::proto::TextConnection* conn = nullptr;
  std::string charset = "GB18030";
};

class Message {
 public:
  virtual ~Message() = default;

  std::int16_t command() const { return command_; }
  std::int32_t stmtHandle() const { return stmt_handle_; }
  std::int32_t returnCode() const { return return_code_; }

  // Builds the request frame in `buf` (emptied first). An error stops the
  // exchange before anything is sent.
  sqldb::Result<void> encode(dm::proto::PacketBuffer& buf);
  // Reads an opened response frame (header + plain body).
  sqldb::Result<void> decode(dm::proto::PacketBuffer& buf);
  // Takes the session's text context unless the message was built with one.
  void useSessionText(const TextContext& text) {
    if (!text_given_) text_ = text;
  }

 protected:
  // A message built without a text context (no value) converts its texts
  // with the session's, which Access hands over before the exchange.
  Message(std::int16_t command, std::int32_t stmt_handle, std::optional<TextContext> text)
      : command_(command),
        stmt_handle_(stmt_handle),
        text_(text ? std::move(*text) : TextContext{}),
        text_given_(text.has_value()) {}

  virtual sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf);
  virtual void encodeHeader(dm::proto::PacketBuffer& buf);
  virtual sqldb::Result<void> decodeHeader(dm::proto::PacketBuffer& buf);
  virtual sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf);
  virtual void afterDecode() {}

  // The shared return-code check, reading the server's text when needed.
  sqldb::Result<void> checkReturnCode(dm::proto::PacketBuffer& buf);

  std::int16_t command_;
  std::int32_t stmt_handle_;
  std::int32_t return_code_ = 0;
  TextContext text_;
  bool text_given_ = false;
};

// The response text block: three empty fields, then `message` (bytes in the
// session encoding), each with an i32 length.
void write_text_block(dm::proto::PacketBuffer& buf, std::string_view message);
// At the read offset: skips three fields and returns the fourth (raw bytes).
sqldb::Result<std::string> read_error_text(dm::proto::PacketBuffer& buf);

// Server side: a complete response to `command` that carries nothing but
// its header (free, rollback). The caller seals it with its FrameCodec.
void write_empty_response(dm::proto::PacketBuffer& buf, std::int16_t command,
                          std::int32_t stmt_handle);

// Server side: a complete error response to `command` in `buf`:
// returnCode = code, body = text block carrying `message` (session-encoded
// bytes). The caller seals it with its FrameCodec.
void write_error_response(dm::proto::PacketBuffer& buf, std::int16_t command,
                          std::int32_t stmt_handle, std::int32_t code, std::string_view message);

}  // namespace dm::session
