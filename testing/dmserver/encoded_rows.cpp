/*
 * Encodes a result's rows once, as the engine delivers them, into data_ in the row layout, with
 * each row's starting offset in offsets_, and later copies contiguous row ranges out. row writes a
 * head carrying a rising row id and one value per column chosen by type code; window sizes a batch
 * against a byte budget; append copies a range byte for byte; append_bulk reads a range back into
 * window_ with the session reader, swaps in bulk date-time forms through bulk_ when needed, and
 * writes one bulk block. further_result chains another instance for a block's next result.
 */
#include "dmserver/encoded_rows.h"

#include "dm/proto/byte_codec.h"
#include "dm/proto/text_codec.h"
#include "dm/session/bulk_layout.h"
#include "dm/session/exec_result.h"
#include "dm/session/row_layout.h"
#include "dm/types/type_code.h"
#include "dmserver/bulk_datetime.h"
#include "dmserver/exact_values.h"

namespace dmserver {

using dm::proto::ByteView;
namespace t = dm::types;

namespace {

// An integer or real value in its row form.
template <typename T>
void write_scalar(dm::proto::PacketBuffer& buf, T v) {
  // The value is stored into a buffer of exactly sizeof(T) bytes by the codec and written as one
  // row value of that length.
  std::uint8_t bytes[sizeof(T)];
  dm::proto::codec::store<T>(bytes, v);
  dm::session::write_row_value(buf, ByteView(bytes, sizeof(T)));
}

// A view over the string's own bytes; it is only valid while that string is.
ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Must be called before row, which writes one value for each of these columns.
void EncodedRows::columns(const std::vector<Column>& cols) { cols_ = cols; }

void EncodedRows::row(const RowReader& r) {
  // The offset is taken before the row is written, so row k spans offsets_[k] up to offsets_[k +
  // 1], or to the end of data_ for the last row.
  offsets_.push_back(data_.length());
  std::uint8_t rowid[8];
  // Row ids are numbered from 1 within this result, one per row, not taken from SQLite.
  dm::proto::codec::store<std::int64_t>(rowid, next_rowid_++);
  dm::session::write_row_head(data_, ByteView(rowid, sizeof rowid), cols_.size());
  std::string scratch;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    int c = static_cast<int>(i);
    // Null is tested on the storage class before the type switch, so a null of any column type
    // goes out as an absent value.
    if (r.storage(c) == StorageClass::null) {
      dm::session::write_row_value(data_, std::optional<ByteView>());
      continue;
    }
    const ColumnType& type = cols_[i].type;
    switch (type.code) {
      case t::BIT:
      // Integers are narrowed by static_cast to the column's width; BIT shares the one-byte form
      // with TINYINT.
      case t::TINYINT: write_scalar(data_, static_cast<std::int8_t>(r.integer(c))); break;
      case t::SMALLINT: write_scalar(data_, static_cast<std::int16_t>(r.integer(c))); break;
      case t::INT: write_scalar(data_, static_cast<std::int32_t>(r.integer(c))); break;
      case t::BIGINT: write_scalar(data_, r.integer(c)); break;
      case t::REAL: write_scalar(data_, static_cast<float>(r.real(c))); break;
      case t::DOUBLE: write_scalar(data_, r.real(c)); break;
      case t::BINARY:
      case t::VARBINARY:
      // A user-defined type's value is kept in its byte form.
      case t::ARRAY:
      case t::SARRAY:
      case t::CLASS:
      case t::RECORD: dm::session::write_row_value(data_, view(r.bytes(c))); break;
      case t::DECIMAL:
      case t::DATE:
      case t::TIME:
      case t::DATETIME:
      case t::TIME_TZ:
      case t::DATETIME_TZ:
      case t::DATETIME2:
      case t::DATETIME2_TZ:
      case t::INTERVAL_YM:
      case t::INTERVAL_DT: {
        // A stored text that is no such value reads as null.
        const auto wire = encode_exact(type, r.text(c), db_timezone_);
        dm::session::write_row_value(
            data_, wire ? std::optional<ByteView>(ByteView(*wire)) : std::optional<ByteView>());
        break;
      }
      case t::BLOB:
      case t::CLOB:
        if (lobs_ != nullptr) {
          const bool clob = type.code == t::CLOB;
          // scratch holds the locator so its bytes stay alive for the write; a CLOB is stored from
          // its text, a BLOB from its bytes.
          scratch = lobs_->locator(clob, clob ? r.text(c) : r.bytes(c));
          dm::session::write_row_value(data_, view(scratch));
          break;
        }
        // Without a LOB store, BLOB and CLOB values take the text path below and are sent as their
        // bytes.
        [[fallthrough]];
      default: {
        std::string_view text = r.text(c);
        // Texts are converted only when the session charset is not UTF-8; if conversion fails, the
        // UTF-8 text is sent unchanged.
        if (charset_ != "UTF-8") {
          auto enc = dm::proto::encodeText(text, charset_, nullptr);
          scratch = enc ? std::string(enc->begin(), enc->end()) : std::string(text);
          text = scratch;
        }
        // Padding counts bytes after conversion: a CHAR(5) value "ab" goes out as "ab" and three
        // blanks. A text already at or over the precision is sent as it is.
        if (type.pad_to_prec && text.size() < static_cast<std::size_t>(type.prec)) {
          // When no conversion happened the text is not yet in scratch, so it is copied in first
          // and the blanks extend that copy.
          if (scratch.data() != text.data()) scratch.assign(text);
          scratch.append(static_cast<std::size_t>(type.prec) - scratch.size(), ' ');
          text = scratch;
        }
        dm::session::write_row_value(data_, view(text));
      }
    }
  }
}

// The first row is always taken whatever its size; later rows are added while the bytes from row
// first up to the candidate's end stay within budget. Example: three 40-byte rows with budget 100
// give n = 2 (80 bytes fit, 120 do not). first past the end, or max_rows 0, gives 0.
std::size_t EncodedRows::window(std::size_t first, std::size_t budget, std::size_t max_rows) const {
  std::size_t n = 0;
  std::size_t start = first < offsets_.size() ? offsets_[first] : data_.length();
  while (first + n < offsets_.size() && n < max_rows) {
    std::size_t end = first + n + 1 < offsets_.size() ? offsets_[first + n + 1] : data_.length();
    if (n > 0 && end - start > budget) break;
    ++n;
  }
  return n;
}

std::size_t EncodedRows::append(dm::proto::PacketBuffer& buf, std::size_t first,
                                std::size_t n) const {
  // Rows lie back to back, so the range is one copy from row first's start up to row first + n's
  // start, or to the end of the data.
  if (n == 0 || first >= offsets_.size()) return 0;
  std::size_t start = offsets_[first];
  std::size_t end = first + n < offsets_.size() ? offsets_[first + n] : data_.length();
  buf.writeBytes(ByteView(data_.data() + start, end - start));
  return n;
}

std::size_t EncodedRows::append_bulk(dm::proto::PacketBuffer& buf, std::size_t first, std::size_t n,
                                     bool row_id_first) {
  if (n == 0 || first >= offsets_.size()) return 0;
  // The window is read back with the client's own reader: what is sent in
  // the bulk layout is exactly what the row layout would have carried.
  data_.setOffset(offsets_[first]);
  // If reading back fails nothing is written and 0 is returned.
  if (!dm::session::read_rows(data_, false, static_cast<std::int32_t>(n), cols_.size(), -1,
                              window_))
    return 0;
  if (!to_bulk_date_times()) return 0;
  std::vector<dm::session::BulkColumn> block;
  // Each block entry pairs a type code with a column of window_: index 0 is the row id, and result
  // column i is window_ column i + 1.
  if (row_id_first) block.push_back({t::BIGINT, 0});
  for (std::size_t i = 0; i < cols_.size(); ++i) block.push_back({cols_[i].type.code, i + 1});
  dm::session::write_bulk_block(buf, window_, 0, window_.size(), block);
  return window_.size();
}

bool EncodedRows::to_bulk_date_times() {
  bool any = false;
  // Only when some column is of the date-time family is the window rebuilt; otherwise it is used
  // as read.
  for (const Column& c : cols_) any = any || t::familyOf(c.type.code) == t::Family::DateTime;
  if (!any) return true;
  // The window again in the row layout, its date-time values in their bulk
  // form, read back so that the block writer takes them as they are.
  bulk_.clear();
  const std::size_t n = window_.size();
  for (std::size_t r = 0; r < n; ++r) {
    // Each rebuilt row keeps its original row id, value 0 of the window row.
    dm::session::write_row_head(bulk_, window_.value(r, 0).value_or(ByteView()), cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      const auto v = window_.value(r, i + 1);
      const std::int32_t code = cols_[i].type.code;
      if (v && t::familyOf(code) == t::Family::DateTime) {
        // Only present date-time values are converted, with the database zone for zoned values;
        // nulls and other columns are copied as they were.
        const dm::proto::Bytes bulk = bulk_date_time(code, *v, db_timezone_);
        dm::session::write_row_value(bulk_, ByteView(bulk));
      } else {
        dm::session::write_row_value(bulk_, v);
      }
    }
  }
  // Rewound to the start so the whole rebuilt window is read back into window_, replacing the
  // previous contents.
  bulk_.setOffset(0);
  return dm::session::read_rows(bulk_, false, static_cast<std::int32_t>(n), cols_.size(), -1,
                                window_)
      .has_value();
}

RowSink* EncodedRows::further_result() {
  // A new call replaces any earlier further result; the new one shares this one's charset, zone
  // and LOB store.
  further_ = std::make_unique<EncodedRows>(charset_, db_timezone_, lobs_);
  return further_.get();
}

}  // namespace dmserver
