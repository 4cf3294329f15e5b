#pragma once
// Rollback (9) and the requests on large objects kept on the server:
// length (29) and one piece of content (32), with the loops that read a
// BLOB range as bytes and a CLOB range as text.
//
// LOB length body: u8 lobFlag, i64 blobId, i16 groupId, i16 fileId,
//   i32 pageNo, [i32 tabId, i16 colId, i64 rowId, i16 exGroupId,
//   i16 exFileId, i32 exPageNo when NewLobFlag]
//   response: 8 bytes -> i64 length, else u32 length
// LOB read body: u8 lobFlag, i32 tabId, i16 colId, i64 blobId, i16 groupId,
//   i16 fileId, i32 pageNo, i16 curFileId, i32 curPageNo, i32 totalOffset,
//   i32 start, i32 length, [i64 rowId, i16 exGroupId, i16 exFileId,
//   i32 exPageNo when NewLobFlag]
//   response: u8 readOver, i32 n, [i16 curFileId, i32 curPageNo,
//   i32 totalOffset, n bytes when n > 0]

#include <cstdint>
#include <string>

#include "dm/proto/packet_buffer.h"
#include "dm/session/message.h"
#include "sqldb/result.h"

namespace dm::session {

inline constexpr std::int32_t kBlobPiece = 32000;
inline constexpr std::int32_t kClobPiece = 16000;

// The server-side position of one LOB: what the requests carry and the
// read response updates.
struct LobLocation {
  std::int64_t blobId = 0;
  std::uint8_t lobFlag = 0;
  std::int16_t groupId = 0;
  std::int16_t fileId = 0;
  std::int32_t pageNo = 0;
  std::int32_t tabId = 0;
  std::int16_t colId = 0;
  std::int64_t rowId = 0;
  std::int16_t exGroupId = 0;
  std::int16_t exFileId = 0;
  std::int32_t exPageNo = 0;
  std::int16_t curFileId = 0;
  std::int32_t curPageNo = 0;
  std::int32_t totalOffset = 0;
  bool readOver = false;
};

class RollbackMessage final : public Message {
 public:
  RollbackMessage();
};

class LobLengthMessage final : public Message {
 public:
  LobLengthMessage(const LobLocation& lob, bool new_lob_flag);
  std::int64_t length = 0;

 protected:
  sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf) override;
  sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf) override;

 private:
  const LobLocation& lob_;
  bool new_lob_flag_;
};

// Decoding updates `lob` (readOver and, for a non-empty piece, the
// server's position).
class LobReadMessage final : public Message {
 public:
  LobReadMessage(LobLocation& lob, std::int32_t start, std::int32_t length, bool new_lob_flag);
  std::string piece;

 protected:
  sqldb::Result<void> encodeBody(dm::proto::PacketBuffer& buf) override;
  sqldb::Result<void> decodeBody(dm::proto::PacketBuffer& buf) override;

 private:
  LobLocation& lob_;
  std::int32_t start_;
  std::int32_t length_;
  bool new_lob_flag_;
};

// Server side.
struct LobReadRequest {
  LobLocation lob;
  std::int32_t start = 0;
  std::int32_t length = 0;
};
sqldb::Result<LobLocation> read_lob_length_request(dm::proto::PacketBuffer& buf, bool new_lob_flag);
sqldb::Result<LobReadRequest> read_lob_read_request(dm::proto::PacketBuffer& buf,
                                                    bool new_lob_flag);
void write_lob_length_response(dm::proto::PacketBuffer& buf, std::int64_t length);
void write_lob_read_response(dm::proto::PacketBuffer& buf, const LobLocation& position,
                             bool read_over, std::string_view piece);

}  // namespace dm::session
