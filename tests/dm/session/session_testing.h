#pragma once
// Test support for the session module: hand-built little-endian bytes,
// transports in memory (a scripted byte source and a connected pipe pair).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dm/errors/dm_error.h"
#include "dm/session/transport.h"

namespace dm::session::testing {

using ByteVec = std::vector<std::uint8_t>;

// Writes integers byte by byte (shifts, not the codec under test).
struct LE {
  ByteVec b;
  explicit LE(std::size_t size = 0) : b(size, 0) {}
  LE& at8(std::size_t pos, std::uint8_t v) {
    b[pos] = v;
    return *this;
  }
  LE& at16(std::size_t pos, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  LE& at32(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  LE& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  LE& u16(std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
    return *this;
  }
  LE& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  LE& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  LE& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  LE& raw(const ByteVec& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  LE& str32(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }
  LE& text_block(std::string_view message = {}) { return u32(0).u32(0).u32(0).str32(message); }
};

// A 64-byte header with command, stmt handle and body length; the check byte
// is filled by seal_check_byte.
inline ByteVec header(std::int16_t command, std::int32_t stmt, std::int32_t body_length) {
  LE h(64);
  h.at32(0, static_cast<std::uint32_t>(stmt)).at16(4, static_cast<std::uint16_t>(command));
  h.at32(6, static_cast<std::uint32_t>(body_length));
  return h.b;
}

inline void seal_check_byte(ByteVec& frame) {
  std::uint8_t x = 0;
  for (int i = 0; i < 19; ++i) x ^= frame[i];
  frame[19] = x;
}

inline std::int32_t dm_code(const sqldb::Error& e) {
  const dm::DmError* d = dm::as_dm_error(e);
  return d ? d->ErrCode : 0;
}

// Replays fixed bytes to reads (then end of stream) and records writes,
// each with the number of bytes read before it.
class ScriptedTransport final : public Transport {
 public:
  explicit ScriptedTransport(ByteVec input) : input_(std::move(input)) {}
  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    std::size_t n = std::min(out.size(), input_.size() - pos_);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }
  sqldb::Result<void> write_all(std::span<const std::uint8_t> data) override {
    written.insert(written.end(), data.begin(), data.end());
    read_at_write.push_back(pos_);
    return sqldb::ok();
  }
  sqldb::Result<void> close() override { return sqldb::ok(); }
  std::size_t unread() const { return input_.size() - pos_; }
  ByteVec written;
  std::vector<std::size_t> read_at_write;

 private:
  ByteVec input_;
  std::size_t pos_ = 0;
};

// One end of an in-memory connection. Reads block until bytes arrive or
// either end closes; no wait lasts longer than 10 s, so a broken test fails
// instead of hanging.
class PipeEnd final : public Transport {
 public:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::uint8_t> q[2];
    bool closed = false;
  };
  PipeEnd(std::shared_ptr<Shared> s, int side) : s_(std::move(s)), side_(side) {}

  sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    std::unique_lock lock(s_->mu);
    auto& q = s_->q[side_];
    bool ready =
        s_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return s_->closed || !q.empty(); });
    if (!ready) return sqldb::fail(sqldb::Error("test pipe: read timed out"));
    if (s_->closed) return sqldb::fail(sqldb::Error("use of closed network connection"));
    std::size_t n = std::min(out.size(), q.size());
    std::copy_n(q.begin(), n, out.begin());
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  sqldb::Result<void> write_all(std::span<const std::uint8_t> data) override {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return sqldb::fail(sqldb::Error("use of closed network connection"));
    s_->q[1 - side_].insert(s_->q[1 - side_].end(), data.begin(), data.end());
    s_->cv.notify_all();
    return sqldb::ok();
  }
  sqldb::Result<void> close() override {
    std::lock_guard lock(s_->mu);
    s_->closed = true;
    s_->cv.notify_all();
    return sqldb::ok();
  }

 private:
  std::shared_ptr<Shared> s_;
  int side_;
};

inline std::pair<std::unique_ptr<PipeEnd>, std::unique_ptr<PipeEnd>> pipe_pair() {
  auto s = std::make_shared<PipeEnd::Shared>();
  return {std::make_unique<PipeEnd>(s, 0), std::make_unique<PipeEnd>(s, 1)};
}

}  // namespace dm::session::testing
