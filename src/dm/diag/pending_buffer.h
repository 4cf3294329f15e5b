#pragma once
// PendingBuffer: the bytes a diagnostics writer has not written out yet, as
// whole records (a log line, a statistics cycle), capped in size.
//
// While no file can be opened the writer keeps appending; past the cap the
// oldest records are dropped so memory stays bounded. A record larger than
// the cap on its own is dropped at once.
//
// Owned by one writer thread; not thread-safe.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace dm::diag {

class PendingBuffer {
 public:
  explicit PendingBuffer(std::size_t cap) : cap_(cap) {}

  void append(std::string_view record);
  std::string_view view() const { return std::string_view(bytes_).substr(head_); }
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  std::size_t records() const { return lengths_.size(); }
  void clear();
  // Records dropped to keep within the cap, since construction.
  std::uint64_t dropped() const { return dropped_; }

 private:
  void dropOldest();

  std::size_t cap_;
  std::string bytes_;
  std::size_t head_ = 0;  // bytes before head_ belong to dropped records
  std::deque<std::size_t> lengths_;
  std::uint64_t dropped_ = 0;
};

}  // namespace dm::diag
