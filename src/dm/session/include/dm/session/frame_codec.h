#pragma once
// FrameCodec: the frame pipeline shared by the client (Access) and the
// substitute server.
//
// Outgoing (seal): compression by mode, body encryption with digest, the
// 512 MiB bound, then the check byte or the CRC trailer. Incoming (read):
// header, bounded body, checksum verification, decryption with digest check,
// decompression. Both directions follow the same rules, so a server seals
// its responses and opens its requests with the very same codec.
//
// The mode is decided by the startup exchange and fixed afterwards. The
// startup frames travel while the codec is still in its initial mode (check
// byte, no compression, no cipher; a server switches only after writing its
// startup response). Once the mode is set, every frame is sealed and opened
// in it whatever its header says: the header is not covered by the digest,
// so no header field may choose whether a body is decrypted.
//
// Errors (DmError payloads):
//   transport failure, early end    ECGO_COMMUNITION_ERROR "\n" + cause, bad_connection
//   check byte or CRC mismatch      ECGO_MSG_CHECK_ERROR, bad_connection
//   impossible bodyLength           malformed frame (ECGO_COMMUNITION_ERROR), bad_connection
//   outgoing frame over 512 MiB     ECGO_MSG_TOO_LONG, nothing written
//   digest mismatch                 dm::security::digestMismatch(), bad_connection
//   other cipher / inflate failure  ECGO_COMMUNITION_ERROR "\t" + text, bad_connection
//
// The buffer is the caller's and is reused: once it has held the largest
// frame, sealing and reading allocate nothing of their own (the cipher and
// the compressor work into vectors the codec keeps).

#include <cstdint>
#include <span>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dm/security/cipher.h"
#include "dm/session/transport.h"
#include "sqldb/result.h"

namespace dm::session {

using dm::proto::PacketBuffer;

struct FrameMode {
  bool crc = false;              // CRC trailer instead of the check byte
  std::int32_t compress = 0;     // 1: every body; 2: bodies above 8192 bytes (out) / flagged (in)
  std::int32_t compress_id = 0;  // 1 Snappy, anything else zlib
  const dm::security::Cipher* cipher = nullptr;  // non-null: every body encrypted (not owned)
};

class FrameCodec {
 public:
  FrameCodec() = default;
  explicit FrameCodec(FrameMode mode) : mode_(mode) {}

  const FrameMode& mode() const { return mode_; }
  void set_mode(FrameMode mode) { mode_ = mode; }

  // Empties `buf` and gives it a zeroed 64-byte header.
  static void begin(PacketBuffer& buf);
  // Writes stmtHandle, command and bodyLength (= length - 64) into the header.
  static void finish_header(PacketBuffer& buf, std::int32_t stmt_handle, std::int16_t command);

  // Seals a frame built by begin/finish_header (plus the command's fields and
  // body). Compression: mode 1 every non-empty body, mode 2 bodies above
  // 8192 bytes.
  sqldb::Result<void> seal(PacketBuffer& buf);
  // seal, then one write of the whole frame.
  sqldb::Result<void> write(Transport& out, PacketBuffer& buf);

  // Reads one whole frame into `buf` (emptied first), then open().
  sqldb::Result<void> read(Transport& in, PacketBuffer& buf);
  // Opens the frame held in `buf`: verify, decrypt, decompress. On success
  // `buf` holds the header (bodyLength = plain body length) and the plain
  // body, with the read offset at 0. Decompression: mode 1 always, mode 2
  // when compressFlag is 1.
  sqldb::Result<void> open(PacketBuffer& buf);

  // The command field of the frame in `buf` (whose header must be whole).
  static std::int16_t command_of(const PacketBuffer& buf);
  // XOR of header bytes 0..18.
  static std::uint8_t check_byte(std::span<const std::uint8_t> header);
  // CRC-32 (reflected 0xEDB88320, init and final complement), slicing by 8.
  static std::uint32_t checksumOf(std::span<const std::uint8_t> bytes);

 private:
  sqldb::Result<void> replace_body(PacketBuffer& buf, std::span<const std::uint8_t> body,
                                   bool length_prefix, std::uint32_t plain_length);

  FrameMode mode_;
  std::vector<std::uint8_t> scratch_;  // cipher output, reused
  std::vector<std::uint8_t> packed_;   // compression output, reused
};

}  // namespace dm::session
