// Entry points of the generic readers and writers into the LOB layer.
#include "dm/types/lob_value.h"

#include <limits>

#include "dm/errors/dm_error.h"
#include "dm/types/dm_lob.h"
#include "dm/types/off_row_binder.h"

namespace dm::types {

namespace {

// Builds the value inside the result: moving a finished variant into it
// trips GCC's uninitialised-use analysis under the sanitizers.
template <typename T>
sqldb::Result<sqldb::Value> customValue(std::shared_ptr<T> v) {
  // The variant is constructed directly inside the result, holding the object as a shared const
  // CustomValue.
  return sqldb::Result<sqldb::Value>(
      std::in_place, std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>, std::move(v));
}

// The count is whatever GetLength reported for that LOB, and the message points the caller to
// reading in pieces.
sqldb::Error tooLong(std::int64_t n) {
  return raise(ECGO_DATA_TOO_LONG, "\ta LOB of " + std::to_string(n) +
                                       " units cannot be read whole; read it in pieces");
}

}  // namespace

// Wraps the received locator without fetching everything, asks for its length, and reads from
// position 1. Lengths above INT32_MAX fail with ECGO_DATA_TOO_LONG because getBytes takes a 32-bit
// count; for example, a 3 GiB BLOB fails.
sqldb::Result<proto::Bytes> blobContent(const Column& col, proto::ByteView bytes,
                                        const ValueSettings& s) {
  SQLDB_ASSIGN_OR_RETURN(auto blob, DmBlob::newBlobFromDB(bytes, s.lobs, col, s, false));
  SQLDB_ASSIGN_OR_RETURN(std::int64_t n, blob->GetLength());
  if (n > std::numeric_limits<std::int32_t>::max()) return sqldb::fail(tooLong(n));
  return blob->getBytes(1, static_cast<std::int32_t>(n));
}

// Works the same way as blobContent but through getSubString, so the limit applies to the count
// returned by the CLOB's GetLength.
sqldb::Result<std::string> clobText(const Column& col, proto::ByteView bytes,
                                    const ValueSettings& s) {
  SQLDB_ASSIGN_OR_RETURN(auto clob, DmClob::newClobFromDB(bytes, s.lobs, col, s, false));
  SQLDB_ASSIGN_OR_RETURN(std::int64_t n, clob->GetLength());
  if (n > std::numeric_limits<std::int32_t>::max()) return sqldb::fail(tooLong(n));
  return clob->getSubString(1, static_cast<std::int32_t>(n));
}

// Output values keep the LOB object itself. lobMode 2 asks the factory to fetch the whole content
// when the object is created. Any code other than CLOB takes the BLOB path.
sqldb::Result<sqldb::Value> lobOutValue(const Column& col, proto::ByteView bytes,
                                        const ValueSettings& s) {
  const bool fetchAll = s.lobMode == 2;
  if (col.colType == CLOB) {
    SQLDB_ASSIGN_OR_RETURN(auto clob, DmClob::newClobFromDB(bytes, s.lobs, col, s, fetchAll));
    return customValue(std::move(clob));
  }
  SQLDB_ASSIGN_OR_RETURN(auto blob, DmBlob::newBlobFromDB(bytes, s.lobs, col, s, fetchAll));
  return customValue(std::move(blob));
}

// The data is moved into the binder, and the session charset is copied into a std::string, so the
// binder does not hold the settings' views.
sqldb::Result<std::shared_ptr<OffRowBinder>> offRowBytesBinder(const Parameter&, proto::Bytes data,
                                                               const ValueSettings& s) {
  return OffRowBinder::newOffRowBytesBinder(std::move(data), std::string(s.sessionCharset()));
}

}  // namespace dm::types
