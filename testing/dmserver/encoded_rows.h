#pragma once
// The rows of one result, encoded once in the row layout as the engine
// hands them over and sent in windows, in the row layout or the bulk
// layout, through the session's own writers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dm/proto/packet_buffer.h"
#include "dm/session/received_rows.h"
#include "dmserver/engine.h"
#include "dmserver/lob_store.h"

namespace dmserver {

class EncodedRows final : public RowSink {
 public:
  // `charset`: the session encoding texts are converted to.
  // `db_timezone`: the zone (minutes) written for a zoned column whose
  // stored value has none. BLOB and CLOB values become locators of `lobs`
  // (none: sent as their bytes).
  explicit EncodedRows(std::string charset, std::int16_t db_timezone = 0, LobStore* lobs = nullptr)
      : charset_(std::move(charset)), db_timezone_(db_timezone), lobs_(lobs) {}
  void columns(const std::vector<Column>& cols) override;
  void row(const RowReader& row) override;
  // The next result of a block is encoded alongside, in the same charset.
  RowSink* further_result() override;
  // Hands over the next result (nullptr: none), which keeps the ones after it.
  std::unique_ptr<EncodedRows> take_further() { return std::move(further_); }

  const std::vector<Column>& cols() const { return cols_; }
  std::size_t size() const { return offsets_.size(); }
  // Rows [first, first + n) fit in `budget` bytes (at least one row).
  std::size_t window(std::size_t first, std::size_t budget, std::size_t max_rows) const;
  // Appends rows [first, first + n) to the frame in the row layout; returns n.
  std::size_t append(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n) const;
  // Appends rows [first, first + n) as one block of the bulk layout; with
  // `row_id_first` the block's column 0 is the row id (BIGINT) and the
  // result's columns follow. Returns n.
  std::size_t append_bulk(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n,
                          bool row_id_first);

 private:
  std::string charset_;
  std::int16_t db_timezone_ = 0;
  LobStore* lobs_;
  std::vector<Column> cols_;
  dm::proto::PacketBuffer data_;  // the rows, back to back
  std::vector<std::size_t> offsets_;
  std::int64_t next_rowid_ = 1;
  dm::session::ReceivedRows window_;  // a window read back for the bulk layout
  dm::proto::PacketBuffer bulk_;      // that window with bulk date-time forms
  // Replaces the date-time values of window_ by their bulk forms.
  bool to_bulk_date_times();
  std::unique_ptr<EncodedRows> further_;
};

}  // namespace dmserver
