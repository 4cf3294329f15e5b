#pragma once
// chunkQueue: the bytes of a long parameter value while it is streamed to
// the server in pieces. Chunks are consumed front to back; a chunk with
// nothing left to read is never held.
//
// Owned by one statement at a time; not thread-safe.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "dm/proto/byte_stream.h"
#include "dm/proto/bytes.h"
#include "sqldb/result.h"

namespace dm::proto {

class PacketBuffer;

struct dataChunk {
  Bytes content;
  std::size_t start = 0;      // next unread byte of content
  std::size_t remaining = 0;  // unread bytes
};

class chunkQueue {
 public:
  // Queues bytes [start, start + length) of `bytes` (taken over, not
  // copied again). Ignored when length is 0; fails, queueing nothing, when
  // the range lies outside `bytes`.
  sqldb::Result<void> appendChunk(Bytes bytes, std::size_t start, std::size_t length);
  // Moves every chunk of `other` to the end of this queue; `other` ends empty.
  void appendQueue(chunkQueue& other);
  // Appends up to n bytes to `buffer`, consuming them; returns the count.
  std::size_t copyTo(PacketBuffer& buffer, std::size_t n);
  // The same, writing to a stream. A failed write is a communication error;
  // the bytes of that write stay queued.
  sqldb::Result<std::size_t> writeTo(ByteWriter& stream, std::size_t n);
  // Every unread byte, concatenated, without consuming anything.
  Bytes toBytes() const;

  // Sum of the unread bytes of all chunks.
  std::size_t total() const { return total_; }
  bool empty() const { return total_ == 0; }

 private:
  // The chunk being consumed, or nullptr.
  dataChunk* front();
  void consume(std::size_t n);

  std::deque<dataChunk> rest_;
  std::optional<dataChunk> current_;
  std::size_t total_ = 0;
};

}  // namespace dm::proto
