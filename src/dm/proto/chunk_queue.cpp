/*
 * Keeps a first-in, first-out queue of byte chunks: current_ holds the chunk being read, rest_
 * holds the chunks behind it, and total_ counts the unread bytes across both. Appends fill
 * current_ first, so a non-empty queue always has its head there for front(). copyTo and writeTo
 * drain the queue through front() and consume(). toBytes concatenates without consuming.
 */
#include "dm/proto/chunk_queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "dm/proto/packet_buffer.h"
#include "dm/proto/wire_error.h"

namespace dm::proto {

sqldb::Result<void> chunkQueue::appendChunk(Bytes bytes, std::size_t start, std::size_t length) {
  if (length == 0) return sqldb::ok();
  // Compared by subtraction so that start + length cannot overflow. For example, with 10 bytes,
  // start 8 and length 3, 10 - 8 = 2 < 3, so the call fails.
  if (start > bytes.size() || bytes.size() - start < length) {
    return sqldb::fail(sqldb::Error(fmt::format("chunkQueue: chunk [{}, {}) outside {} bytes",
                                                start, start + length, bytes.size())));
  }
  dataChunk chunk{std::move(bytes), start, length};
  if (!current_) {
    current_ = std::move(chunk);
  } else {
    rest_.push_back(std::move(chunk));
  }
  total_ += length;
  return sqldb::ok();
}

void chunkQueue::appendQueue(chunkQueue& other) {
  if (other.current_) {
    if (!current_) {
      current_ = std::move(*other.current_);
    } else {
      rest_.push_back(std::move(*other.current_));
    }
  }
  for (auto& chunk : other.rest_) rest_.push_back(std::move(chunk));
  total_ += other.total_;
  // The moved-from chunks are left unspecified, and other's total is now counted here, so other is
  // emptied explicitly.
  other.current_.reset();
  other.rest_.clear();
  other.total_ = 0;
}

dataChunk* chunkQueue::front() { return current_ ? &*current_ : nullptr; }

// n must not exceed current_->remaining. An exhausted head is replaced at once, so no empty chunk
// is held.
void chunkQueue::consume(std::size_t n) {
  current_->start += n;
  current_->remaining -= n;
  total_ -= n;
  if (current_->remaining > 0) return;
  if (rest_.empty()) {
    current_.reset();
    return;
  }
  current_ = std::move(rest_.front());
  rest_.pop_front();
}

std::size_t chunkQueue::copyTo(PacketBuffer& buffer, std::size_t n) {
  std::size_t copied = 0;
  while (copied < n) {
    dataChunk* chunk = front();
    if (chunk == nullptr) break;
    // take stays within one chunk, so consume never crosses a boundary. For example, n = 10 over
    // chunks of 4 and 8 takes 4, then 6.
    std::size_t take = std::min(n - copied, chunk->remaining);
    buffer.writeBytes(ByteView(chunk->content.data() + chunk->start, take));
    consume(take);
    copied += take;
  }
  return copied;
}

sqldb::Result<std::size_t> chunkQueue::writeTo(ByteWriter& stream, std::size_t n) {
  std::size_t written = 0;
  while (written < n) {
    dataChunk* chunk = front();
    if (chunk == nullptr) break;
    std::size_t take = std::min(n - written, chunk->remaining);
    auto w = stream.write(ByteView(chunk->content.data() + chunk->start, take));
    if (!w) return sqldb::fail(communicationError(w.error()));
    // consume runs only after a successful write, so a failed write's bytes stay queued.
    consume(take);
    written += take;
  }
  return written;
}

Bytes chunkQueue::toBytes() const {
  Bytes out;
  out.reserve(total_);
  auto add = [&out](const dataChunk& c) {
    out.insert(out.end(), c.content.begin() + static_cast<std::ptrdiff_t>(c.start),
               c.content.begin() + static_cast<std::ptrdiff_t>(c.start + c.remaining));
  };
  if (current_) add(*current_);
  for (const auto& c : rest_) add(c);
  return out;
}

}  // namespace dm::proto
