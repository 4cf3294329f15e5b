#pragma once
// The rows of one response as received, whichever layout carried them.
//
// Received rows are not split into one string per value: the rows' bytes
// are copied once into a ReceivedRows, which records where each value lies.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dm/proto/bytes.h"

namespace dm::session {

// One copy of the rows' bytes and, for every row, where each of its values
// lies in that copy. A row has `width()` slots: slot 0 the row id, then one
// per column. A value view stays valid and unchanged while this object
// lives and is not read into again; copies are independent.
//
// Reading into an existing object reuses its storage, so a reader that
// keeps one object across windows allocates nothing once the largest
// window has been seen.
class ReceivedRows {
 public:
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  std::size_t width() const { return width_; }
  // The bytes of slot `slot` of row `row` (none: NULL); both indexes must
  // be in range.
  std::optional<dm::proto::ByteView> value(std::size_t row, std::size_t slot) const {
    const Extent e = extents_[row * width_ + slot];
    if (e.length == kNullLength) return std::nullopt;
    return dm::proto::ByteView(bytes_.data() + e.offset, e.length);
  }
  // Empties the rows, keeping the storage.
  void clear() {
    rows_ = 0;
    width_ = 0;
    bytes_.clear();
    extents_.clear();
  }
  void swap(ReceivedRows& other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(width_, other.width_);
    bytes_.swap(other.bytes_);
    extents_.swap(other.extents_);
  }

 private:
  friend struct ReceivedRowsReader;
  // Where one value lies in bytes_; kNullLength marks NULL.
  struct Extent {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kNullLength = 0xFFFFFFFF;

  std::size_t rows_ = 0;
  std::size_t width_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<Extent> extents_;  // rows_ x width_, row by row
};

// Fills a ReceivedRows from a frame; the only writer of its fields, used by
// the two layout readers.
struct ReceivedRowsReader {
  using Extent = ReceivedRows::Extent;
  static constexpr std::uint32_t kNullLength = ReceivedRows::kNullLength;

  // Sizes `out` for `rows` rows of `width` slots, every slot NULL. The
  // caller has bounded `rows` x `width` by the bytes of the frame.
  static void start(ReceivedRows& out, std::size_t rows, std::size_t width) {
    out.clear();
    out.width_ = width;
    out.extents_.assign(rows * width, Extent{0, kNullLength});
  }
  static Extent* row(ReceivedRows& out, std::size_t r) {
    return out.extents_.data() + r * out.width_;
  }
  // Keeps [base, base + n) as the rows' bytes and publishes `rows` rows.
  static void finish(ReceivedRows& out, const std::uint8_t* base, std::size_t n, std::size_t rows) {
    out.bytes_.assign(base, base + n);
    out.rows_ = rows;
  }
};

}  // namespace dm::session
