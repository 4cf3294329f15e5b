/*
 * Parses a LOB locator received in a row into a Locator, and builds the control data that refers
 * back to an off-row LOB. A locator starts with a flag byte, an 8-byte blobId and a 4-byte length.
 * Off-row locators add groupId, fileId and pageNo at offsets 13 to 20. The new form adds tabId,
 * colId, rowId, exGroupId, exFileId and exPageNo from offset 21. Fields are read with codec load
 * at fixed offsets, and buildCtlData writes the same layout with append.
 */
#include <fmt/format.h>

#include "dm/proto/byte_codec.h"
#include "dm/errors/dm_error.h"
#include "dm/types/dm_lob.h"

namespace dm::types {

using proto::codec::append;
using proto::codec::load;

namespace {

// A locator is a value of a row: a bad one fails the value, not the session.
sqldb::Error badLocator(std::string what) { return raise(ECGO_MSG_CHECK_ERROR, "\t" + what); }

}  // namespace

// The position fields start at -1 because an in-row locator carries none of them. parseLocator
// then copies fileId and pageNo into the cur* fields either way.
lob::lob() {
  groupId = -1;
  fileId = -1;
  pageNo = -1;
}

sqldb::Result<Locator> parseLocator(proto::ByteView bytes, bool newLobFlag) {
  Locator loc;
  // Only the short header is required before the fixed fields are read: flag at 0, blobId at 1,
  // length at 9.
  if (bytes.size() < kLocatorHeader) {
    return sqldb::fail(badLocator(fmt::format(
        "LOB locator of {} bytes, shorter than its {}-byte header", bytes.size(), kLocatorHeader)));
  }
  const std::uint8_t* p = bytes.data();
  lob& rec = loc.rec;
  // Only flag byte 1 means in-row; any other value is read as off-row.
  rec.inRow = p[0] == 1;
  rec.blobId = load<std::int64_t>(p + 1);
  loc.byteLength = load<std::int32_t>(p + 9);
  // A negative length is refused here, so the size_t cast below cannot wrap around.
  if (loc.byteLength < 0) {
    return sqldb::fail(badLocator(fmt::format("LOB locator length {}", loc.byteLength)));
  }
  // The new form always uses kLocatorNewHeader, even for an in-row LOB. In that case offsets 13 to
  // 20 are skipped while the fields from offset 21 are still read.
  std::size_t header = newLobFlag  ? kLocatorNewHeader
                       : rec.inRow ? kLocatorHeader
                                   : kLocatorOffRowHeader;
  if (bytes.size() < header) {
    return sqldb::fail(badLocator(fmt::format(
        "LOB locator of {} bytes, shorter than its {}-byte header", bytes.size(), header)));
  }
  if (!rec.inRow) {
    rec.groupId = load<std::int16_t>(p + 13);
    rec.fileId = load<std::int16_t>(p + 15);
    rec.pageNo = load<std::int32_t>(p + 17);
  }
  if (newLobFlag) {
    rec.tabId = load<std::int32_t>(p + 21);
    rec.colId = load<std::int16_t>(p + 25);
    rec.rowId = load<std::int64_t>(p + 27);
    rec.exGroupId = load<std::int16_t>(p + 35);
    rec.exFileId = load<std::int16_t>(p + 37);
    rec.exPageNo = load<std::int32_t>(p + 39);
  }
  rec.curFileId = rec.fileId;
  rec.curPageNo = rec.pageNo;
  if (rec.inRow) {
    const auto n = static_cast<std::size_t>(loc.byteLength);
    // Comparing against the remaining bytes avoids overflow in header + n. For example, a 30-byte
    // locator with a 13-byte header that claims 20 bytes fails, because 20 > 17.
    if (n > bytes.size() - header) {
      return sqldb::fail(badLocator(
          fmt::format("LOB locator says {} bytes in the row, {} came", n, bytes.size() - header)));
    }
    // inRowBytes is a view into the received bytes and is valid only as long as they are.
    loc.inRowBytes = bytes.subspan(header, n);
  }
  return loc;
}

proto::Bytes buildCtlData(const lob& rec, bool newLobFlag) {
  proto::Bytes out;
  out.reserve(newLobFlag ? kLocatorNewHeader : kLocatorOffRowHeader);
  // The flag byte 2 and the length -1 are written as fixed values, so rec's inRow and its length
  // are not carried. Otherwise the layout matches an off-row locator, with the new-form fields
  // appended when newLobFlag is set.
  append<std::uint8_t>(out, 2);
  append<std::int64_t>(out, rec.blobId);
  append<std::int32_t>(out, -1);
  append<std::int16_t>(out, rec.groupId);
  append<std::int16_t>(out, rec.fileId);
  append<std::int32_t>(out, rec.pageNo);
  if (newLobFlag) {
    append<std::int32_t>(out, rec.tabId);
    append<std::int16_t>(out, rec.colId);
    append<std::int64_t>(out, rec.rowId);
    append<std::int16_t>(out, rec.exGroupId);
    append<std::int16_t>(out, rec.exFileId);
    append<std::int32_t>(out, rec.exPageNo);
  }
  return out;
}

}  // namespace dm::types
