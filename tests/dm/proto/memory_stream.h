#pragma once
// In-memory byte streams for the buffer tests: a reader that replays a
// script of reads, and a writer that records or fails.

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dm/proto/byte_stream.h"
#include "dm/proto/bytes.h"

namespace dm::proto::testing {

// One scripted read: these bytes (cut to what the caller asked for), then
// optionally end-of-stream or an error.
struct Step {
  Step(Bytes bytes, bool eof = false, std::optional<std::string> error = std::nullopt)
      : bytes(std::move(bytes)), eof(eof), error(std::move(error)) {}
  Bytes bytes;
  bool eof;
  std::optional<std::string> error;
};

class ScriptedReader : public ByteReader {
 public:
  explicit ScriptedReader(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}
  ReadChunk read(std::span<std::uint8_t> dst) override {
    ++calls;
    if (steps_.empty()) return {0, true, std::nullopt};
    Step& s = steps_.front();
    std::size_t n = std::min(dst.size(), s.bytes.size());
    std::copy_n(s.bytes.begin(), n, dst.begin());
    s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    ReadChunk r{n, false, std::nullopt};
    if (s.bytes.empty()) {
      r.eof = s.eof;
      if (s.error) r.error = sqldb::Error(*s.error);
      steps_.pop_front();
    }
    return r;
  }
  int calls = 0;

 private:
  std::deque<Step> steps_;
};

class RecordingWriter : public ByteWriter {
 public:
  sqldb::Result<void> write(std::span<const std::uint8_t> src) override {
    ++calls;
    if (failWith) return sqldb::fail(sqldb::Error(*failWith));
    written.insert(written.end(), src.begin(), src.end());
    return sqldb::ok();
  }
  Bytes written;
  int calls = 0;
  std::optional<std::string> failWith;
};

}  // namespace dm::proto::testing
