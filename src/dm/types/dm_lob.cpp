/*
 * Implements BLOB and CLOB values whose content either lives in memory (created locally, sent
 * inline in the row, or fetched whole) or is read piece by piece from the server through a
 * LobChannel. DmBlob and DmClob each hold a lob record (rec_) and a content buffer (data_), and
 * LobOps provides their shared logic once as templates that choose bytes or UTF-8 text by type.
 * When bound as a parameter, a LOB goes back as its locator control data, through an OffRowBinder
 * that can send it in pieces, or as whole content converted by writeValue. DmLobStream binds a
 * byte stream the same way.
 */
#include "dm/types/dm_lob.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/text_codec.h"
#include "dm/types/off_row_binder.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"
#include "number_text.h"

namespace dm::types {

namespace {

// The server read calls take int32 offsets and lengths, so positions and whole-content sizes above
// this limit are rejected.
constexpr std::int64_t kMaxPiecePos = std::numeric_limits<std::int32_t>::max();

sqldb::Error noConnection() {
  return raise(ECGO_COMMUNITION_ERROR,
               "\tthe LOB's content is on the server and it has no connection");
}

sqldb::Error badRange(std::int64_t pos, std::int64_t length) {
  return raise(ECGO_INVALID_LENGTH_OR_OFFSET, fmt::format("\tposition {}, length {}", pos, length));
}

// The length, asked from the server the first time it is needed.
sqldb::Result<std::int64_t> knownLength(lob& rec) {
  if (!rec.Valid) return sqldb::fail(raise(ECGO_IS_NULL));
  if (rec.freed) return sqldb::fail(raise(ECGO_LOB_FREED));
  // A length of -1 means unknown. The answer is stored back into the record, so the server is
  // asked only once.
  if (rec.length == -1) {
    if (!rec.connection) return sqldb::fail(noConnection());
    SQLDB_ASSIGN_OR_RETURN(rec.length, rec.connection->lobLength(rec));
  }
  return rec.length;
}

// Byte offset of the code point `chars` code points into `utf8` (its size
// when there are fewer).
std::size_t byteOffsetOfChar(std::string_view utf8, std::int64_t chars) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): in "héllo" with chars 2, 'h'
  // and 'é' are passed and the result is 3, the offset of the first 'l'.
  std::size_t i = 0;
  for (; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == 0) return i;
      --chars;
    }
  }
  return utf8.size();
}

void initFromDB(lob& rec, const Locator& loc, std::shared_ptr<LobChannel> conn, const Column& col,
                const ValueSettings& s, std::uint8_t lobFlag, bool newLobFlag) {
  rec = loc.rec;
  rec.connection = std::move(conn);
  rec.lobFlag = lobFlag;
  rec.compatibleOracle = s.compatibleMode == 1;
  rec.local = false;
  rec.updateable = !col.readonly;
  if (!newLobFlag) {
    rec.tabId = col.lobTabId;
    rec.colId = col.lobColId;
  }
}

// The argument as one of the binder's, inline when it came whole and small.
sqldb::Result<Written> finishBinder(std::shared_ptr<OffRowBinder> binder, proto::Bytes& out) {
  // An off-row binder is returned so its content can be sent later and `out` stays untouched;
  // otherwise the content is read whole into `out` and sent inline.
  if (binder->offRow()) return Written{WireForm::OffRow, std::move(binder)};
  SQLDB_ASSIGN_OR_RETURN(out, binder->readAll());
  return Written{WireForm::Inline, nullptr};
}

bool isLobCode(std::int32_t code) { return code == BLOB || code == CLOB; }

// A LOB of `rec`'s connection that stayed on the server goes back by its
// control data instead of its content.
bool passByControlData(const lob& rec, bool onServer, std::int32_t bindCode, std::int32_t ownCode,
                       const ValueSettings& s) {
  // Requires the very same connection object as the session's, not merely an equal one.
  return onServer && bindCode == ownCode && rec.connection != nullptr && rec.connection == s.lobs;
}

template <typename T>
std::shared_ptr<const T> sharedSelf(const T& self) {
  // Shares the existing owner when this object is already held by a shared_ptr; otherwise a copy
  // is made.
  if (auto p = self.weak_from_this().lock()) return std::static_pointer_cast<const T>(p);
  return std::make_shared<const T>(self);
}

}  // namespace

// What DmBlob and DmClob do alike, written once over the two: L is the LOB
// class, its content a byte string (BLOB) or UTF-8 text (CLOB).
struct LobOps {
  template <typename L>
  using Content = std::conditional_t<std::is_same_v<L, DmBlob>, sqldb::Bytes, std::string>;

  template <typename L>
  static sqldb::Result<Content<L>> range(const L& self, std::int64_t pos, std::int32_t length) {
    if constexpr (std::is_same_v<L, DmBlob>) {
      return self.getBytes(pos, length);
    } else {
      return self.getSubString(pos, length);
    }
  }

  // The whole content, for callers that need it at once.
  template <typename L>
  static sqldb::Result<Content<L>> whole(const L& self) {
    SQLDB_ASSIGN_OR_RETURN(std::int64_t n, self.GetLength());
    // The whole content must fit in one int32-length read.
    if (n > kMaxPiecePos) return sqldb::fail(badRange(1, n));
    return range(self, 1, static_cast<std::int32_t>(n));
  }

  template <typename L>
  static sqldb::Result<void> loadAllData(const L& self) {
    const lob& rec = self.rec_;
    // Does nothing for content already in memory, or once loaded, because fetchAll is set after a
    // successful load.
    if (rec.freed || rec.local || rec.inRow || rec.fetchAll) return sqldb::ok();
    SQLDB_ASSIGN_OR_RETURN(self.data_, whole(self));
    self.rec_.fetchAll = true;
    return sqldb::ok();
  }

  template <typename L>
  static sqldb::Result<void> scan(L& self, const sqldb::Value& src) {
    // NULL resets to a default, invalid LOB; a LOB of the same class is copied; raw content of the
    // matching kind becomes a new local LOB.
    if (sqldb::is_null(src)) {
      self = L();
      return sqldb::ok();
    }
    if (const auto* c = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&src)) {
      if (const auto* other = dynamic_cast<const L*>(c->get())) {
        self = *other;
        return sqldb::ok();
      }
    }
    if (const auto* content = std::get_if<Content<L>>(&src)) {
      if constexpr (std::is_same_v<L, DmBlob>) {
        self = std::move(*DmBlob::newBlobOfLocal(*content));
      } else {
        self = std::move(*DmClob::newClobOfLocal(*content));
      }
      return sqldb::ok();
    }
    return sqldb::fail(raise(UNSUPPORTED_SCAN));
  }

  template <typename L>
  static sqldb::Value value(const L& self) {
    if (!self.rec_.Valid) return sqldb::Null{};
    return std::shared_ptr<const sqldb::CustomValue>(sharedSelf(self));
  }

  template <typename L>
  static sqldb::Result<Written> encodeTo(const L& self, const Parameter& bind,
                                         const ValueSettings& s, proto::Bytes& out) {
    const lob& rec = self.rec_;
    // Checked in order: a NULL LOB, a LOB passed back by reference, a plain LOB column through a
    // binder, and then any other column type.
    if (!rec.Valid) return Written{WireForm::Null, nullptr};
    if (passByControlData(rec, self.onServer(), bind.colType, self.naturalCode(), s)) {
      out = buildCtlData(rec, rec.connection->newLobFlag());
      return Written{WireForm::Locator, nullptr};
    }
    if (isLobCode(bind.colType) && !isComplexType(bind.colType, bind.scale)) {
      std::string charset(s.sessionCharset());
      std::shared_ptr<OffRowBinder> binder;
      if constexpr (std::is_same_v<L, DmBlob>) {
        SQLDB_ASSIGN_OR_RETURN(
            binder, OffRowBinder::newOffRowBlobBinder(std::move(charset), sharedSelf(self)));
      } else {
        SQLDB_ASSIGN_OR_RETURN(
            binder, OffRowBinder::newOffRowClobBinder(std::move(charset), sharedSelf(self)));
      }
      return finishBinder(std::move(binder), out);
    }
    // Any other parameter takes the whole content as a byte string or a
    // text would: an object type as an object value in BLOB form, a
    // character type in the session encoding.
    SQLDB_ASSIGN_OR_RETURN(Content<L> content, whole(self));
    // writeValue takes a mutable parameter, so it gets a copy of the const bind.
    Parameter copy = bind;
    return writeValue(copy, sqldb::Value(std::move(content)), s, out);
  }

  template <typename L>
  static std::string to_string(const L& self) {
    auto content = whole(self);
    // A failed read is rendered as its error text rather than reported as an error; BLOB content
    // prints as hex.
    if (!content) return content.error().text();
    if constexpr (std::is_same_v<L, DmBlob>) {
      std::string hex;
      appendHex(hex, *content);
      return hex;
    } else {
      return std::move(*content);
    }
  }
};

std::int64_t countChars(std::string_view utf8) {
  std::int64_t n = 0;
  // Counts code points by skipping continuation bytes: "é", two bytes, counts 1.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// ---- DmBlob ----

DmBlob::DmBlob() { rec_.Valid = false; }

sqldb::Result<std::shared_ptr<DmBlob>> DmBlob::newBlobFromDB(proto::ByteView locator,
                                                             std::shared_ptr<LobChannel> conn,
                                                             const Column& column,
                                                             const ValueSettings& s,
                                                             bool fetchAll) {
  const bool newLobFlag = conn != nullptr && conn->newLobFlag();
  SQLDB_ASSIGN_OR_RETURN(Locator loc, parseLocator(locator, newLobFlag));
  auto blob = std::make_shared<DmBlob>();
  initFromDB(blob->rec_, loc, std::move(conn), column, s, 0, newLobFlag);
  // A BLOB's length is its locator's byte length.
  blob->rec_.length = loc.byteLength;
  if (blob->rec_.inRow) blob->data_.assign(loc.inRowBytes.begin(), loc.inRowBytes.end());
  // With fetchAll, the content is loaded now and a failed load fails the whole construction.
  if (fetchAll) SQLDB_RETURN_IF_ERROR(blob->loadAllData());
  return blob;
}

std::shared_ptr<DmBlob> DmBlob::newBlobOfLocal(proto::Bytes data,
                                               std::shared_ptr<LobChannel> conn) {
  auto blob = std::make_shared<DmBlob>();
  blob->rec_.Valid = true;
  blob->rec_.local = true;
  blob->rec_.updateable = true;
  blob->rec_.connection = std::move(conn);
  blob->rec_.length = static_cast<std::int64_t>(data.size());
  blob->data_ = std::move(data);
  return blob;
}

sqldb::Result<std::int64_t> DmBlob::GetLength() const { return knownLength(rec_); }

sqldb::Result<proto::Bytes> DmBlob::getBytes(std::int64_t pos, std::int32_t length) const {
  if (rec_.freed) return sqldb::fail(raise(ECGO_LOB_FREED));
  // Positions are 1-based. With length 10, position 8 and length 5 give 3 bytes; position 11 gives
  // an empty result; position 12 fails.
  if (pos <= 0 || length < 0) return sqldb::fail(badRange(pos, length));
  SQLDB_ASSIGN_OR_RETURN(std::int64_t n, GetLength());
  const std::int64_t left = n - pos + 1;
  if (left < 0) return sqldb::fail(badRange(pos, length));
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(length, left));
  if (onServer()) {
    if (!rec_.connection) return sqldb::fail(noConnection());
    // The server takes a 0-based int32 offset.
    if (pos - 1 > kMaxPiecePos) return sqldb::fail(badRange(pos, length));
    SQLDB_ASSIGN_OR_RETURN(std::string piece, rec_.connection->readBlob(
                                                  rec_, static_cast<std::int32_t>(pos - 1), count));
    return proto::Bytes(piece.begin(), piece.end());
  }
  // The local path clamps both ends to the buffer.
  const auto from = std::min<std::size_t>(static_cast<std::size_t>(pos - 1), data_.size());
  const auto to = std::min<std::size_t>(from + static_cast<std::size_t>(count), data_.size());
  return proto::Bytes(data_.begin() + static_cast<std::ptrdiff_t>(from),
                      data_.begin() + static_cast<std::ptrdiff_t>(to));
}

sqldb::Result<std::size_t> DmBlob::Read(std::span<std::uint8_t> dest) const {
  if (!rec_.Valid) return sqldb::fail(raise(ECGO_IS_NULL));
  // Each call reads at most int32-max bytes from offset_, a 1-based position that advances by the
  // bytes received, so at the end a read returns 0.
  const auto want = static_cast<std::int32_t>(std::min<std::size_t>(dest.size(), kMaxPiecePos));
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes got, getBytes(offset_, want));
  std::copy(got.begin(), got.end(), dest.begin());
  offset_ += static_cast<std::int64_t>(got.size());
  return got.size();
}

sqldb::Result<void> DmBlob::loadAllData() const { return LobOps::loadAllData(*this); }

sqldb::Result<void> DmBlob::Scan(const sqldb::Value& src) { return LobOps::scan(*this, src); }

sqldb::Value DmBlob::Value() const { return LobOps::value(*this); }

std::int32_t DmBlob::naturalCode() const { return BLOB; }

sqldb::Result<Written> DmBlob::encodeTo(const Parameter& bind, const ValueSettings& s,
                                        proto::Bytes& out) const {
  return LobOps::encodeTo(*this, bind, s, out);
}

std::string DmBlob::to_string() const { return LobOps::to_string(*this); }

// ---- DmClob ----

DmClob::DmClob() { rec_.Valid = false; }

sqldb::Result<std::shared_ptr<DmClob>> DmClob::newClobFromDB(proto::ByteView locator,
                                                             std::shared_ptr<LobChannel> conn,
                                                             const Column& column,
                                                             const ValueSettings& s,
                                                             bool fetchAll) {
  const bool newLobFlag = conn != nullptr && conn->newLobFlag();
  SQLDB_ASSIGN_OR_RETURN(Locator loc, parseLocator(locator, newLobFlag));
  auto clob = std::make_shared<DmClob>();
  initFromDB(clob->rec_, loc, std::move(conn), column, s, 1, newLobFlag);
  clob->serverEncoding_ = std::string(s.sessionCharset());
  // In-row content arrives in the session charset and is decoded to UTF-8, and the length is then
  // its code-point count.
  if (clob->rec_.inRow) {
    SQLDB_ASSIGN_OR_RETURN(clob->data_,
                           proto::decodeText(loc.inRowBytes, clob->serverEncoding_, s.text));
    clob->rec_.length = countChars(clob->data_);
  }
  if (fetchAll) SQLDB_RETURN_IF_ERROR(clob->loadAllData());
  return clob;
}

std::shared_ptr<DmClob> DmClob::newClobOfLocal(std::string text, std::shared_ptr<LobChannel> conn) {
  auto clob = std::make_shared<DmClob>();
  clob->rec_.Valid = true;
  clob->rec_.local = true;
  clob->rec_.updateable = true;
  clob->rec_.lobFlag = 1;
  clob->rec_.connection = std::move(conn);
  clob->rec_.length = countChars(text);
  clob->data_ = std::move(text);
  return clob;
}

sqldb::Result<std::int64_t> DmClob::GetLength() const { return knownLength(rec_); }

sqldb::Result<std::string> DmClob::getSubString(std::int64_t pos, std::int32_t length) const {
  if (rec_.freed) return sqldb::fail(raise(ECGO_LOB_FREED));
  if (pos <= 0 || length < 0) return sqldb::fail(badRange(pos, length));
  SQLDB_ASSIGN_OR_RETURN(std::int64_t n, GetLength());
  // Positions and lengths count characters. Clamping start to the length makes a position past the
  // end return empty text: length 5, position 4 and length 10 give start 3 and count 2.
  const std::int64_t start = std::min(n, pos - 1);
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(length, n - start));
  if (onServer()) {
    if (!rec_.connection) return sqldb::fail(noConnection());
    if (start > kMaxPiecePos) return sqldb::fail(badRange(pos, length));
    return rec_.connection->readClob(rec_, static_cast<std::int32_t>(start), count,
                                     serverEncoding_);
  }
  // Local content is UTF-8, so character positions are converted to byte offsets.
  const std::size_t from = byteOffsetOfChar(data_, start);
  const std::string_view rest = std::string_view(data_).substr(from);
  return std::string(rest.substr(0, byteOffsetOfChar(rest, count)));
}

sqldb::Result<void> DmClob::loadAllData() const { return LobOps::loadAllData(*this); }

sqldb::Result<void> DmClob::Scan(const sqldb::Value& src) { return LobOps::scan(*this, src); }

sqldb::Value DmClob::Value() const { return LobOps::value(*this); }

std::int32_t DmClob::naturalCode() const { return CLOB; }

sqldb::Result<Written> DmClob::encodeTo(const Parameter& bind, const ValueSettings& s,
                                        proto::Bytes& out) const {
  return LobOps::encodeTo(*this, bind, s, out);
}

std::string DmClob::to_string() const { return LobOps::to_string(*this); }

sqldb::Result<void> convert_assign(const sqldb::Value& src, DmBlob& dest) { return dest.Scan(src); }

sqldb::Result<void> convert_assign(const sqldb::Value& src, DmClob& dest) {
  // An empty CLOB read whole comes as an empty byte string.
  if (const auto* b = std::get_if<sqldb::Bytes>(&src); b && b->empty())
    return dest.Scan(sqldb::Value(std::string()));
  return dest.Scan(src);
}

// ---- DmLobStream ----

DmLobStream::DmLobStream(std::shared_ptr<proto::ByteReader> stream, std::int32_t code)
    : stream_(std::move(stream)), code_(code == CLOB ? CLOB : BLOB) {}

sqldb::Result<Written> DmLobStream::encodeTo(const Parameter& bind, const ValueSettings& s,
                                             proto::Bytes& out) const {
  // A NULL stream binds as SQL NULL.
  if (!stream_) return Written{WireForm::Null, nullptr};
  SQLDB_ASSIGN_OR_RETURN(
      auto binder, OffRowBinder::newOffRowReaderBinder(stream_, std::string(s.sessionCharset())));
  // Plain LOB columns take the stream through the binder. Any other column reads it whole and
  // converts the bytes through writeValue.
  if (isLobCode(bind.colType) && !isComplexType(bind.colType, bind.scale))
    return finishBinder(std::move(binder), out);
  SQLDB_ASSIGN_OR_RETURN(proto::Bytes all, binder->readAll());
  Parameter copy = bind;
  return writeValue(copy, sqldb::Value(sqldb::Bytes(std::move(all))), s, out);
}

}  // namespace dm::types
