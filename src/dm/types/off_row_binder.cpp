/*
 * Streams one bound parameter value to the server in pieces, taken from a byte buffer, a BLOB, a
 * CLOB or a byte stream. Each factory stores its source and calls start. start reads a first piece
 * into buffer_ and uses it to decide whether the value must go off-row. Later read calls hand over
 * that buffered piece first, then pull further pieces through readSource, which advances position_
 * and sets readOver_ once the source is exhausted. readAll drives read to the end and flattens
 * everything into one byte array.
 */
#include "dm/types/off_row_binder.h"

#include <algorithm>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/text_codec.h"
#include "dm/types/dm_lob.h"
#include "dm/types/lob_value.h"

namespace dm::types {

namespace {

// A LOB that hands out less than its own length claims would send a short
// value as a whole one.
sqldb::Error sourceShort(std::string_view what, std::int64_t got, std::int64_t want) {
  return raise(ECGO_DATA_CONVERTION_ERROR,
               fmt::format("\t{} source gave {} of the {} units asked for", what, got, want));
}

}  // namespace

// Each factory follows the same order: build the binder for its kind, store the source, then call
// start. The first piece is therefore already read and offRow_ already decided when the binder is
// returned. If that first read fails, the error comes back and no binder is returned.
sqldb::Result<std::shared_ptr<OffRowBinder>> OffRowBinder::newOffRowBytesBinder(
    proto::Bytes data, std::string encoding) {
  std::shared_ptr<OffRowBinder> b(new OffRowBinder(Kind::bytes, std::move(encoding)));
  b->bytes_ = std::move(data);
  SQLDB_RETURN_IF_ERROR(b->start());
  return b;
}

sqldb::Result<std::shared_ptr<OffRowBinder>> OffRowBinder::newOffRowBlobBinder(
    std::string encoding, std::shared_ptr<const DmBlob> blob) {
  std::shared_ptr<OffRowBinder> b(new OffRowBinder(Kind::blob, std::move(encoding)));
  b->blob_ = std::move(blob);
  SQLDB_RETURN_IF_ERROR(b->start());
  return b;
}

sqldb::Result<std::shared_ptr<OffRowBinder>> OffRowBinder::newOffRowClobBinder(
    std::string encoding, std::shared_ptr<const DmClob> clob) {
  std::shared_ptr<OffRowBinder> b(new OffRowBinder(Kind::clob, std::move(encoding)));
  b->clob_ = std::move(clob);
  SQLDB_RETURN_IF_ERROR(b->start());
  return b;
}

sqldb::Result<std::shared_ptr<OffRowBinder>> OffRowBinder::newOffRowReaderBinder(
    std::shared_ptr<proto::ByteReader> stream, std::string encoding) {
  std::shared_ptr<OffRowBinder> b(new OffRowBinder(Kind::reader, std::move(encoding)));
  b->stream_ = std::move(stream);
  SQLDB_RETURN_IF_ERROR(b->start());
  return b;
}

// Reads exactly one piece, through one readSource call, into buffer_. That single piece is all the
// information used to choose between inline and off-row.
sqldb::Result<void> OffRowBinder::start() {
  SQLDB_RETURN_IF_ERROR(readSource(buffer_));
  // Only a value known whole and small may go inline.
  offRow_ = buffer_.total() > kOffRowThreshold || !readOver_;
  return sqldb::ok();
}

// The piece that start buffered is delivered before any fresh read. Once readOver_ is set, read
// adds nothing, so callers loop on read until the source reports its end.
sqldb::Result<void> OffRowBinder::read(proto::chunkQueue& queue) {
  if (!buffer_.empty()) {
    queue.appendQueue(buffer_);
    return sqldb::ok();
  }
  if (readOver_) return sqldb::ok();
  return readSource(queue);
}

sqldb::Result<void> OffRowBinder::readSource(proto::chunkQueue& queue) {
  switch (kind_) {
    // The whole buffer is one piece. bytes_ is moved out, so this case must run only once; setting
    // readOver_ here keeps read from calling it again.
    case Kind::bytes: {
      const std::size_t n = bytes_.size();
      readOver_ = true;
      position_ = static_cast<std::int64_t>(n);
      return queue.appendChunk(std::move(bytes_), 0, n);
    }
    case Kind::blob: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, blob_->GetLength());
      // position_ counts the units already sent, and the piece is the rest of the value capped at
      // kBinderPiece. For example, a length of 10 with 4 already sent asks for min(6,
      // kBinderPiece) units.
      const auto want =
          static_cast<std::int32_t>(std::min<std::int64_t>(n - position_, kBinderPiece));
      if (want > 0) {
        // getBytes takes a 1-based offset, hence position_ + 1.
        SQLDB_ASSIGN_OR_RETURN(proto::Bytes piece, blob_->getBytes(position_ + 1, want));
        if (piece.size() != static_cast<std::size_t>(want))
          return sqldb::fail(sourceShort("BLOB", static_cast<std::int64_t>(piece.size()), want));
        position_ += want;
        const std::size_t size = piece.size();
        SQLDB_RETURN_IF_ERROR(queue.appendChunk(std::move(piece), 0, size));
      }
      // A zero-length BLOB sends no piece and is over at once.
      readOver_ = position_ >= n;
      return sqldb::ok();
    }
    case Kind::clob: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, clob_->GetLength());
      const auto want =
          static_cast<std::int32_t>(std::min<std::int64_t>(n - position_, kBinderPiece));
      if (want > 0) {
        // For a CLOB, length and position count characters, not bytes. The check therefore counts
        // characters in the returned text before it is encoded into encoding_, and position_
        // advances by characters.
        SQLDB_ASSIGN_OR_RETURN(std::string text, clob_->getSubString(position_ + 1, want));
        if (const std::int64_t got = countChars(text); got != want)
          return sqldb::fail(sourceShort("CLOB", got, want));
        SQLDB_ASSIGN_OR_RETURN(proto::Bytes piece, proto::encodeText(text, encoding_, nullptr));
        position_ += want;
        const std::size_t size = piece.size();
        SQLDB_RETURN_IF_ERROR(queue.appendChunk(std::move(piece), 0, size));
      }
      readOver_ = position_ >= n;
      return sqldb::ok();
    }
    case Kind::reader: {
      // Only the end of the stream ends the value: sockets and pipes return
      // short reads long before they end.
      proto::Bytes piece(kBinderPiece);
      // A read of zero units without end of stream just loops again. A count larger than the
      // buffer is rejected as a broken source.
      for (;;) {
        proto::ReadChunk got = stream_->read(piece);
        if (got.error) return sqldb::fail(*got.error);
        if (got.count > piece.size())
          return sqldb::fail(sourceShort("stream", static_cast<std::int64_t>(got.count),
                                         static_cast<std::int64_t>(piece.size())));
        // End of stream that arrives together with data still returns that data, as the last
        // piece.
        if (got.eof) readOver_ = true;
        if (got.count > 0) {
          // The buffer is trimmed to what was read and moved into the queue, so each call
          // allocates a fresh one.
          piece.resize(got.count);
          position_ += static_cast<std::int64_t>(got.count);
          return queue.appendChunk(std::move(piece), 0, got.count);
        }
        if (got.eof) return sqldb::ok();
      }
    }
  }
  return sqldb::ok();
}

sqldb::Result<proto::Bytes> OffRowBinder::readAll() {
  // Collects every remaining piece, including the one start buffered, into a new queue and
  // flattens it into one array.
  proto::chunkQueue all;
  while (!isReadOver()) SQLDB_RETURN_IF_ERROR(read(all));
  return all.toBytes();
}

}  // namespace dm::types
