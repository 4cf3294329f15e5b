/*
 * Re-encodes one date-time value from the row layout into the bulk layout by decoding it to fields
 * and writing them byte by byte. Only DATETIME2 and DATETIME2_TZ take the 13-byte nanosecond form;
 * every other code gets 12 bytes.
 */
#include "dmserver/bulk_datetime.h"

#include "dm/proto/byte_codec.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"

namespace dmserver {

namespace t = dm::types;

dm::proto::Bytes bulk_date_time(std::int32_t code, dm::proto::ByteView ordinary,
                                std::int16_t db_timezone) {
  const t::DateTimeFields f = t::dmdtDecodeFast(ordinary);
  const bool nanos = code == t::DATETIME2 || code == t::DATETIME2_TZ;
  dm::proto::Bytes out(nanos ? 13 : 12, 0);
  dm::proto::codec::store<std::int16_t>(out.data(), static_cast<std::int16_t>(f.year));
  out[2] = static_cast<std::uint8_t>(f.month);
  out[3] = static_cast<std::uint8_t>(f.day);
  out[4] = static_cast<std::uint8_t>(f.hour);
  out[5] = static_cast<std::uint8_t>(f.minute);
  out[6] = static_cast<std::uint8_t>(f.second);
  // Other types keep microseconds: 123456789 ns becomes 123456, written low byte first into bytes
  // 7 to 9.
  const auto fraction = static_cast<std::uint32_t>(nanos ? f.nanosecond : f.nanosecond / 1000);
  out[7] = static_cast<std::uint8_t>(fraction);
  out[8] = static_cast<std::uint8_t>(fraction >> 8);
  out[9] = static_cast<std::uint8_t>(fraction >> 16);
  if (nanos) out[12] = static_cast<std::uint8_t>(fraction >> 24);
  // A value decoded without a zone of its own takes the database's zone.
  const std::int32_t zone = f.zone == t::kNoZone ? db_timezone : f.zone;
  dm::proto::codec::store<std::int16_t>(out.data() + 10, static_cast<std::int16_t>(zone));
  return out;
}

}  // namespace dmserver
