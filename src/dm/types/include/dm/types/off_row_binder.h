#pragma once
// OffRowBinder: the source of a BLOB or CLOB parameter streamed to the
// server with put-data requests after the execute request.
//
// A binder reads its source once when made; the value goes off the row when
// more than 2048 bytes came, or when the source has not ended yet (a short
// read says nothing about the length of a stream). Every read of the source
// may fail: the failure ends the execution with that error, so a source
// that breaks never sends a short value as a whole one.
//
// Sources: a byte string (sent as it is), a DmBlob (16000 bytes a piece), a
// DmClob (16000 characters a piece, converted to the session encoding) and
// a byte stream (up to 16000 bytes a piece, until its end). A binder is
// used for one execution by one caller.

#include <cstdint>
#include <memory>
#include <string>

#include "dm/proto/byte_stream.h"
#include "dm/proto/bytes.h"
#include "dm/proto/chunk_queue.h"
#include "dm/session/statement_requests.h"
#include "sqldb/result.h"

namespace dm::types {

class DmBlob;
class DmClob;

inline constexpr std::size_t kBinderPiece = 16000;

class OffRowBinder final : public session::StreamSource {
 public:
  enum class Kind { bytes, blob, clob, reader };

  static sqldb::Result<std::shared_ptr<OffRowBinder>> newOffRowBytesBinder(proto::Bytes data,
                                                                           std::string encoding);
  static sqldb::Result<std::shared_ptr<OffRowBinder>> newOffRowBlobBinder(
      std::string encoding, std::shared_ptr<const DmBlob> blob);
  static sqldb::Result<std::shared_ptr<OffRowBinder>> newOffRowClobBinder(
      std::string encoding, std::shared_ptr<const DmClob> clob);
  static sqldb::Result<std::shared_ptr<OffRowBinder>> newOffRowReaderBinder(
      std::shared_ptr<proto::ByteReader> stream, std::string encoding);

  // Moves what was read ahead to `queue`, else the next piece of the source.
  sqldb::Result<void> read(proto::chunkQueue& queue) override;
  bool isReadOver() const override { return readOver_ && buffer_.empty(); }
  bool offRow() const { return offRow_; }
  Kind kind() const { return kind_; }
  // Everything left in the source.
  sqldb::Result<proto::Bytes> readAll();

 private:
  OffRowBinder(Kind kind, std::string encoding) : kind_(kind), encoding_(std::move(encoding)) {}
  sqldb::Result<void> start();
  sqldb::Result<void> readSource(proto::chunkQueue& queue);

  Kind kind_;
  std::string encoding_;
  proto::Bytes bytes_;
  std::shared_ptr<const DmBlob> blob_;
  std::shared_ptr<const DmClob> clob_;
  std::shared_ptr<proto::ByteReader> stream_;
  bool readOver_ = false;
  proto::chunkQueue buffer_;
  std::int64_t position_ = 0;
  bool offRow_ = false;
};

}  // namespace dm::types
