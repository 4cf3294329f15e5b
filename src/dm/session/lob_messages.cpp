/*
 * Encodes and decodes the LOB length and LOB read requests and their responses, plus a header-only
 * rollback request. The client-side message classes write a request body and parse the reply. The
 * server-side free functions parse the same request bodies and write the matching replies, so each
 * encoder and its reader must keep the same field order. LobReadMessage moves the stored
 * location's read cursor forward from each reply, so the next read request resends where the
 * previous piece ended.
 */
#include "dm/session/lob_messages.h"

#include "dm/proto/frame_layout.h"
#include "dm/proto/wire_error.h"
#include "dm/session/command.h"
#include "dm/session/frame_codec.h"

namespace dm::session {

using dm::proto::PacketBuffer;

namespace {

// Reinterprets the characters as bytes without copying, so the view lives only as long as `s`.
dm::proto::ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes the three ex fields in one fixed order (group, file, page: 2 + 2 + 4 = 8 bytes); read_ex
// must read them in the same order.
void write_ex(PacketBuffer& buf, const LobLocation& l) {
  buf.writeInt16(l.exGroupId);
  buf.writeInt16(l.exFileId);
  buf.writeInt32(l.exPageNo);
}

sqldb::Result<void> read_ex(PacketBuffer& buf, LobLocation& l) {
  SQLDB_ASSIGN_OR_RETURN(l.exGroupId, buf.readInt16("ex group id"));
  SQLDB_ASSIGN_OR_RETURN(l.exFileId, buf.readInt16("ex file id"));
  SQLDB_ASSIGN_OR_RETURN(l.exPageNo, buf.readInt32("ex page no"));
  return sqldb::ok();
}

}  // namespace

// Only the header is sent, because the base encodeBody writes nothing; statement handle 0.
RollbackMessage::RollbackMessage() : Message(CMD_ROLLBACK, 0, {}) {}

LobLengthMessage::LobLengthMessage(const LobLocation& lob, bool new_lob_flag)
    : Message(CMD_LOB_LENGTH, 0, {}), lob_(lob), new_lob_flag_(new_lob_flag) {}

// 17 bytes: flag 1, blob id 8, group 2, file 2, page 4. With the new-LOB flag, table, column, row
// id and ex fields add 22 more, 39 in all. Table and column follow the page here but precede the
// blob id in LobReadMessage; read_lob_length_request mirrors this order.
sqldb::Result<void> LobLengthMessage::encodeBody(PacketBuffer& buf) {
  buf.writeUint8(lob_.lobFlag);
  buf.writeInt64(lob_.blobId);
  buf.writeInt16(lob_.groupId);
  buf.writeInt16(lob_.fileId);
  buf.writeInt32(lob_.pageNo);
  if (new_lob_flag_) {
    buf.writeInt32(lob_.tabId);
    buf.writeInt16(lob_.colId);
    buf.writeInt64(lob_.rowId);
    write_ex(buf, lob_);
  }
  return sqldb::ok();
}

sqldb::Result<void> LobLengthMessage::decodeBody(PacketBuffer& buf) {
  // A body of exactly 8 bytes is a 64-bit length. Any other size is read as an unsigned 32-bit
  // length, so a 4-byte 0xFFFFFFFF gives 4294967295 rather than -1.
  if (buf.remaining() == 8) {
    SQLDB_ASSIGN_OR_RETURN(length, buf.readInt64("LOB length"));
  } else {
    SQLDB_ASSIGN_OR_RETURN(std::uint32_t n, buf.readUint32("LOB length"));
    length = n;
  }
  return sqldb::ok();
}

LobReadMessage::LobReadMessage(LobLocation& lob, std::int32_t start, std::int32_t length,
                               bool new_lob_flag)
    : Message(CMD_LOB_READ, 0, {}),
      lob_(lob),
      start_(start),
      length_(length),
      new_lob_flag_(new_lob_flag) {}

// 41 bytes without the new-LOB flag, 57 with it; read_lob_read_request must read the fields in
// this order.
sqldb::Result<void> LobReadMessage::encodeBody(PacketBuffer& buf) {
  buf.writeUint8(lob_.lobFlag);
  buf.writeInt32(lob_.tabId);
  buf.writeInt16(lob_.colId);
  buf.writeInt64(lob_.blobId);
  buf.writeInt16(lob_.groupId);
  buf.writeInt16(lob_.fileId);
  buf.writeInt32(lob_.pageNo);
  buf.writeInt16(lob_.curFileId);
  buf.writeInt32(lob_.curPageNo);
  buf.writeInt32(lob_.totalOffset);
  buf.writeInt32(start_);
  buf.writeInt32(length_);
  if (new_lob_flag_) {
    buf.writeInt64(lob_.rowId);
    write_ex(buf, lob_);
  }
  return sqldb::ok();
}

// The reply holds the over flag, the piece length and, only for a non-empty piece, the new cursor
// and the bytes. An empty piece leaves the cursor as it was. The piece is cleared first, so an
// earlier piece never survives a later reply.
sqldb::Result<void> LobReadMessage::decodeBody(PacketBuffer& buf) {
  SQLDB_ASSIGN_OR_RETURN(std::uint8_t over, buf.readUint8("read over flag"));
  // Only the byte 1 counts as over; any other value, including 2, reads as not over.
  lob_.readOver = over == 1;
  SQLDB_ASSIGN_OR_RETURN(std::int32_t n, buf.readInt32("LOB piece length"));
  piece.clear();
  if (n == 0) return sqldb::ok();
  if (n < 0) return sqldb::fail(dm::proto::malformedFrame("negative LOB piece length"));
  SQLDB_ASSIGN_OR_RETURN(lob_.curFileId, buf.readInt16("cur file id"));
  SQLDB_ASSIGN_OR_RETURN(lob_.curPageNo, buf.readInt32("cur page no"));
  SQLDB_ASSIGN_OR_RETURN(lob_.totalOffset, buf.readInt32("total offset"));
  SQLDB_ASSIGN_OR_RETURN(auto bytes, buf.readView(static_cast<std::size_t>(n), "LOB piece"));
  piece.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return sqldb::ok();
}

sqldb::Result<LobLocation> read_lob_length_request(PacketBuffer& buf, bool new_lob_flag) {
  LobLocation l;
  // Jumps past the frame header wherever the offset stood, so the caller need not position the
  // buffer.
  buf.setOffset(dm::proto::frame::kHeaderSize);
  SQLDB_ASSIGN_OR_RETURN(l.lobFlag, buf.readUint8("lob flag"));
  SQLDB_ASSIGN_OR_RETURN(l.blobId, buf.readInt64("blob id"));
  SQLDB_ASSIGN_OR_RETURN(l.groupId, buf.readInt16("group id"));
  SQLDB_ASSIGN_OR_RETURN(l.fileId, buf.readInt16("file id"));
  SQLDB_ASSIGN_OR_RETURN(l.pageNo, buf.readInt32("page no"));
  if (new_lob_flag) {
    SQLDB_ASSIGN_OR_RETURN(l.tabId, buf.readInt32("tab id"));
    SQLDB_ASSIGN_OR_RETURN(l.colId, buf.readInt16("col id"));
    SQLDB_ASSIGN_OR_RETURN(l.rowId, buf.readInt64("row id"));
    SQLDB_RETURN_IF_ERROR(read_ex(buf, l));
  }
  return l;
}

sqldb::Result<LobReadRequest> read_lob_read_request(PacketBuffer& buf, bool new_lob_flag) {
  LobReadRequest r;
  LobLocation& l = r.lob;
  buf.setOffset(dm::proto::frame::kHeaderSize);
  SQLDB_ASSIGN_OR_RETURN(l.lobFlag, buf.readUint8("lob flag"));
  SQLDB_ASSIGN_OR_RETURN(l.tabId, buf.readInt32("tab id"));
  SQLDB_ASSIGN_OR_RETURN(l.colId, buf.readInt16("col id"));
  SQLDB_ASSIGN_OR_RETURN(l.blobId, buf.readInt64("blob id"));
  SQLDB_ASSIGN_OR_RETURN(l.groupId, buf.readInt16("group id"));
  SQLDB_ASSIGN_OR_RETURN(l.fileId, buf.readInt16("file id"));
  SQLDB_ASSIGN_OR_RETURN(l.pageNo, buf.readInt32("page no"));
  SQLDB_ASSIGN_OR_RETURN(l.curFileId, buf.readInt16("cur file id"));
  SQLDB_ASSIGN_OR_RETURN(l.curPageNo, buf.readInt32("cur page no"));
  SQLDB_ASSIGN_OR_RETURN(l.totalOffset, buf.readInt32("total offset"));
  SQLDB_ASSIGN_OR_RETURN(r.start, buf.readInt32("range start"));
  SQLDB_ASSIGN_OR_RETURN(r.length, buf.readInt32("range length"));
  if (new_lob_flag) {
    SQLDB_ASSIGN_OR_RETURN(l.rowId, buf.readInt64("row id"));
    SQLDB_RETURN_IF_ERROR(read_ex(buf, l));
  }
  return r;
}

// Always sends 8 bytes, so LobLengthMessage::decodeBody takes its 64-bit branch.
void write_lob_length_response(PacketBuffer& buf, std::int64_t length) {
  FrameCodec::begin(buf);
  buf.writeInt64(length);
  FrameCodec::finish_header(buf, 0, CMD_LOB_LENGTH);
}

void write_lob_read_response(PacketBuffer& buf, const LobLocation& position, bool read_over,
                             std::string_view piece) {
  FrameCodec::begin(buf);
  buf.writeUint8(read_over ? 1 : 0);
  buf.writeInt32(static_cast<std::int32_t>(piece.size()));
  // Matches LobReadMessage::decodeBody, which stops after a zero length: an empty piece carries no
  // cursor fields.
  if (!piece.empty()) {
    buf.writeInt16(position.curFileId);
    buf.writeInt32(position.curPageNo);
    buf.writeInt32(position.totalOffset);
    buf.writeBytes(view(piece));
  }
  FrameCodec::finish_header(buf, 0, CMD_LOB_READ);
}

}  // namespace dm::session
