#pragma once
// The byte streams the packet buffer reads frames from and writes them to.
// The transport adapts its socket (plain or TLS) to these; tests use memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sqldb/result.h"

namespace dm::proto {

// The outcome of one read: `count` bytes were placed at the front of the
// destination; `eof` says the stream has ended (no byte will follow);
// `error` says the stream failed. A read may return bytes together with
// `eof`; a read that returns no byte, no `eof` and no error is repeated.
struct ReadChunk {
  std::size_t count = 0;
  bool eof = false;
  std::optional<sqldb::Error> error;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads at most dst.size() bytes (dst is never empty).
  virtual ReadChunk read(std::span<std::uint8_t> dst) = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of `src`, or fails: a short write is a failure.
  virtual sqldb::Result<void> write(std::span<const std::uint8_t> src) = 0;
};

}  // namespace dm::proto
