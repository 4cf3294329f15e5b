/*
 * Frames a request or response around a command's body and checks the server's return code. encode
 * starts the frame, lets the subclass write its body and then fills in the header. decode checks
 * the length, reads the return code and error text, lets the subclass parse the body and calls
 * afterDecode only on success. The free functions write the header-only, text-block and error
 * responses that this decoding reads.
 */
#include "dm/session/message.h"

#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/frame_layout.h"
#include "dm/proto/wire_error.h"
#include "dm/session/command.h"
#include "dm/session/frame_codec.h"

namespace dm::session {

namespace frame = dm::proto::frame;
using dm::proto::PacketBuffer;

sqldb::Result<void> Message::encode(PacketBuffer& buf) {
  FrameCodec::begin(buf);
  SQLDB_RETURN_IF_ERROR(encodeBody(buf));
  // The header is completed only after the body is written, following the begin/finish_header
  // pairing every writer here uses.
  encodeHeader(buf);
  return sqldb::ok();
}

sqldb::Result<void> Message::decode(PacketBuffer& buf) {
  // The return code is loaded from a fixed header offset without a bounds check, so a short frame
  // must be rejected here first.
  if (buf.length() < frame::kHeaderSize) {
    return sqldb::fail(
        dm::proto::malformedFrame("response header", 0, frame::kHeaderSize, buf.length()));
  }
  // Counts in a response size what its decoders keep; where storage for
  // them cannot be had the response is as unusable as a malformed one, and
  // the session as out of step.
  try {
    SQLDB_RETURN_IF_ERROR(decodeHeader(buf));
    SQLDB_RETURN_IF_ERROR(decodeBody(buf));
  } catch (const std::bad_alloc&) {
    return sqldb::fail(dm::proto::malformedFrame(
        fmt::format("response to command {} needs more memory than there is", command_)));
  } catch (const std::length_error&) {
    return sqldb::fail(dm::proto::malformedFrame(
        fmt::format("response to command {} needs more memory than there is", command_)));
  }
  afterDecode();
  return sqldb::ok();
}

sqldb::Result<void> Message::encodeBody(PacketBuffer&) { return sqldb::ok(); }

void Message::encodeHeader(PacketBuffer& buf) {
  FrameCodec::finish_header(buf, stmt_handle_, command_);
}

sqldb::Result<void> Message::decodeHeader(PacketBuffer& buf) {
  buf.setOffset(frame::kHeaderSize);
  return checkReturnCode(buf);
}

sqldb::Result<void> Message::decodeBody(PacketBuffer&) { return sqldb::ok(); }

sqldb::Result<void> Message::checkReturnCode(PacketBuffer& buf) {
  return_code_ = dm::proto::codec::load<std::int32_t>(buf.data() + frame::kReturnCodeOffset);
  // EC_RN_EXCEED_ROWSET_SIZE is treated as success even if negative, so the body is still decoded.
  bool success = return_code_ >= 0 || return_code_ == EC_RN_EXCEED_ROWSET_SIZE;
  if (success) {
    // For startup and login, a code of zero or less still carries a text block. It is read here so
    // the body decoder starts past it.
    if (return_code_ <= 0 && (command_ == CMD_STARTUP || command_ == CMD_LOGIN)) {
      SQLDB_RETURN_IF_ERROR(read_error_text(buf));
    }
    return sqldb::ok();
  }
  SQLDB_ASSIGN_OR_RETURN(std::string raw, read_error_text(buf));
  auto view = dm::proto::ByteView(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  auto text = dm::proto::decodeText(view, text_.charset, text_.conn);
  // A message that does not convert still comes with the server's code: keep
  // its bytes rather than lose the error.
  return sqldb::fail(dm::raise_server(return_code_, text ? std::move(*text) : std::move(raw)));
}

void write_empty_response(PacketBuffer& buf, std::int16_t command, std::int32_t stmt_handle) {
  FrameCodec::begin(buf);
  FrameCodec::finish_header(buf, stmt_handle, command);
}

// Three empty 32-bit length fields and then the message; read_error_text skips the first three.
void write_text_block(PacketBuffer& buf, std::string_view message) {
  buf.writeInt32(0);
  buf.writeInt32(0);
  buf.writeInt32(0);
  buf.writeInt32(static_cast<std::int32_t>(message.size()));
  buf.writeBytes({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

sqldb::Result<std::string> read_error_text(PacketBuffer& buf) {
  for (int i = 0; i < 3; ++i) {
    SQLDB_ASSIGN_OR_RETURN(auto skipped, buf.readView32());
    (void)skipped;
  }
  SQLDB_ASSIGN_OR_RETURN(auto text, buf.readView32());
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

void write_error_response(PacketBuffer& buf, std::int16_t command, std::int32_t stmt_handle,
                          std::int32_t code, std::string_view message) {
  FrameCodec::begin(buf);
  write_text_block(buf, message);
  FrameCodec::finish_header(buf, stmt_handle, command);
  // Stored after finish_header, so the given code replaces whatever return code the header was
  // given.
  dm::proto::codec::store<std::int32_t>(buf.data() + frame::kReturnCodeOffset, code);
}

}  // namespace dm::session
