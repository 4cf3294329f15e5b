#pragma once
// Large objects as applications see them: DmBlob (bytes) and DmClob (text),
// over a locator received from the server or over content held in memory,
// and DmLobStream, a byte stream bound as a LOB argument.
//
// A LOB read from the server keeps its connection's LobChannel and reads
// its content on demand, in pieces; nothing but what the caller asks for is
// held in memory (unless it asks for all of it, or the connector's lobMode
// is 2). A LOB is used by one caller at a time: reading positions and
// cached content are plain state, kept even though the value is shared as
// a const CustomValue.
//
// Locator (the wire value of a BLOB or CLOB), little-endian:
//   0 u8 1 = content in the row    1 i64 blobId    9 i32 byte length
//   13 i16 groupId  15 i16 fileId  17 i32 pageNo   (off-row)
//   21 i32 tabId  25 i16 colId  27 i64 rowId  35 i16 exGroupId
//   37 i16 exFileId  39 i32 exPageNo              (NewLobFlag)
//   in-row content at 43 with NewLobFlag, else at 13.
// Control data (a server LOB passed back as a parameter): 43 bytes with
// NewLobFlag, else 21: u8 2, i64 blobId, FF FF FF FF, i16 groupId,
//   i16 fileId, i32 pageNo, [the NewLobFlag fields at 21..42].

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "dm/proto/byte_stream.h"
#include "dm/proto/bytes.h"
#include "dm/session/lob_messages.h"
#include "dm/types/descriptor.h"
#include "dm/types/dm_value.h"
#include "dm/types/lob_channel.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

struct LobOps;

inline constexpr std::size_t kLocatorHeader = 13;
inline constexpr std::size_t kLocatorOffRowHeader = 21;
inline constexpr std::size_t kLocatorNewHeader = 43;

// The part DmBlob and DmClob share: where the LOB lives and what is known
// of it.
struct lob : session::LobLocation {
  lob();
  bool inRow = true;
  std::int16_t curPageOffset = 0;
  std::shared_ptr<LobChannel> connection;
  bool local = false;
  bool updateable = false;
  std::int64_t length = -1;  // bytes (BLOB) or characters (CLOB); -1 unknown
  bool compatibleOracle = false;
  bool fetchAll = false;
  bool freed = false;
  bool modify = false;
  bool Valid = true;
};

// A decoded locator: the location fields, the length at offset 9 and the
// in-row content (a view into the locator).
struct Locator {
  lob rec;
  std::int32_t byteLength = 0;
  proto::ByteView inRowBytes;
};

// Reads a locator. Short locators, a negative length and in-row content
// longer than what came are malformed input, never a read out of range.
sqldb::Result<Locator> parseLocator(proto::ByteView bytes, bool newLobFlag);

// Characters (code points) of UTF-8 text.
std::int64_t countChars(std::string_view utf8);

// The control data that names a server LOB in a request.
proto::Bytes buildCtlData(const lob& rec, bool newLobFlag);

class DmBlob final : public DmValue, public std::enable_shared_from_this<DmBlob> {
 public:
  // A null BLOB (Valid false).
  DmBlob();

  static sqldb::Result<std::shared_ptr<DmBlob>> newBlobFromDB(proto::ByteView locator,
                                                              std::shared_ptr<LobChannel> conn,
                                                              const Column& column,
                                                              const ValueSettings& settings,
                                                              bool fetchAll);
  static std::shared_ptr<DmBlob> newBlobOfLocal(proto::Bytes data,
                                                std::shared_ptr<LobChannel> conn = nullptr);

  sqldb::Result<std::int64_t> GetLength() const;
  // Up to `length` bytes from the 1-based `pos`.
  sqldb::Result<proto::Bytes> getBytes(std::int64_t pos, std::int32_t length) const;
  // The next bytes into `dest`; 0 at the end.
  sqldb::Result<std::size_t> Read(std::span<std::uint8_t> dest) const;
  // Fetches the whole content of a server LOB into memory. On failure the
  // LOB stays unfetched and later reads go to the server again.
  sqldb::Result<void> loadAllData() const;
  // The destination side of a scan: null, a DmBlob or bytes.
  sqldb::Result<void> Scan(const sqldb::Value& src);
  sqldb::Value Value() const;

  const lob& record() const { return rec_; }
  // Content left on the server and not fetched: readable only through the
  // connection, and passed back to it by control data.
  bool onServer() const { return !rec_.inRow && !rec_.local && !rec_.fetchAll; }

  std::int32_t naturalCode() const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
  // Upper-case hexadecimal of the whole content.
  std::string to_string() const override;

 private:
  friend struct LobOps;
  mutable lob rec_;
  mutable proto::Bytes data_;
  mutable std::int64_t offset_ = 1;
};

class DmClob final : public DmValue, public std::enable_shared_from_this<DmClob> {
 public:
  DmClob();

  static sqldb::Result<std::shared_ptr<DmClob>> newClobFromDB(proto::ByteView locator,
                                                              std::shared_ptr<LobChannel> conn,
                                                              const Column& column,
                                                              const ValueSettings& settings,
                                                              bool fetchAll);
  // `text` is UTF-8.
  static std::shared_ptr<DmClob> newClobOfLocal(std::string text,
                                                std::shared_ptr<LobChannel> conn = nullptr);

  sqldb::Result<std::int64_t> GetLength() const;
  // Up to `length` characters from the 1-based character `pos`, as UTF-8.
  sqldb::Result<std::string> getSubString(std::int64_t pos, std::int32_t length) const;
  sqldb::Result<void> loadAllData() const;
  sqldb::Result<void> Scan(const sqldb::Value& src);
  sqldb::Value Value() const;

  const lob& record() const { return rec_; }
  const std::string& serverEncoding() const { return serverEncoding_; }
  bool onServer() const { return !rec_.inRow && !rec_.local && !rec_.fetchAll; }

  std::int32_t naturalCode() const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
  std::string to_string() const override;

 private:
  friend struct LobOps;
  mutable lob rec_;
  mutable std::string data_;  // UTF-8
  std::string serverEncoding_ = "UTF-8";
};

// Scan destinations of the generic layer, found by argument-dependent
// look-up from sqldb::Rows::scan: `rows.scan(blob)` into a DmBlob or
// DmClob. With the connection's LobLocator set the destination keeps the
// column's locator and reads the content on demand, in pieces; otherwise it
// holds the content that came whole.
sqldb::Result<void> convert_assign(const sqldb::Value& src, DmBlob& dest);
sqldb::Result<void> convert_assign(const sqldb::Value& src, DmClob& dest);

// A byte stream bound as a BLOB or CLOB argument: streamed to the server
// after the execute request, read up to its end (bytes go as they come;
// for a CLOB they must already be in the session encoding). Used for one
// execution.
class DmLobStream final : public DmValue {
 public:
  DmLobStream(std::shared_ptr<proto::ByteReader> stream, std::int32_t code);
  std::int32_t naturalCode() const override { return code_; }
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
  std::string to_string() const override { return "<stream>"; }

 private:
  std::shared_ptr<proto::ByteReader> stream_;
  std::int32_t code_;
};

}  // namespace dm::types
