#include "dm/diag/pending_buffer.h"

namespace dm::diag {

void PendingBuffer::append(std::string_view record) {
  if (record.empty()) return;
  if (record.size() > cap_) {
    ++dropped_;
    return;
  }
  while (!lengths_.empty() && size() + record.size() > cap_) dropOldest();
  bytes_.append(record);
  lengths_.push_back(record.size());
}

void PendingBuffer::dropOldest() {
  head_ += lengths_.front();
  lengths_.pop_front();
  ++dropped_;
  // Compact once the dead prefix dominates, so dropping stays linear overall.
  if (head_ > bytes_.size() / 2) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
}

void PendingBuffer::clear() {
  bytes_.clear();
  head_ = 0;
  lengths_.clear();
}

}  // namespace dm::diag
