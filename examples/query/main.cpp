// query: lists the items of a DM schema's ITEMS table from a given id on.
//
//   query DSN [FROM_ID]
//
// DSN is a DM connection string, e.g. dm://SYSDBA:secret@127.0.0.1:5236.
// Prints the column names, then one line per row, tab-separated, NULL for
// a missing quantity. On failure prints the error (with the DM error code
// when the server or the driver raised one) and exits with status 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dm/dm_driver.h"
#include "dm/errors/dm_error.h"
#include "sqldb/db.h"

namespace {

int report(const sqldb::Error& err) {
  if (const dm::DmError* dm_err = dm::as_dm_error(err); dm_err != nullptr) {
    std::fprintf(stderr, "query: DM error %d: %s\n", dm_err->ErrCode, err.text().c_str());
  } else {
    std::fprintf(stderr, "query: %s\n", err.text().c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: query DSN [FROM_ID]\n");
    return 2;
  }
  const std::int64_t from_id = argc == 3 ? std::strtoll(argv[2], nullptr, 10) : 0;

  // Makes the driver known to the generic layer as "dm".
  dm::registerDmDriver();
  auto db = sqldb::DB::open("dm", argv[1]);
  if (!db) return report(db.error());

  const sqldb::Context ctx = sqldb::Context::background();
  auto rows = db->query(ctx, "SELECT ID, NAME, QTY FROM ITEMS WHERE ID >= ? ORDER BY ID", from_id);
  if (!rows) return report(rows.error());

  const auto columns = rows->columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::printf("%s%s", i == 0 ? "" : "\t", columns[i].c_str());
  }
  std::printf("\n");
  while (rows->next()) {
    std::int64_t id = 0;
    std::string name;
    sqldb::NullInt64 qty;
    if (auto scanned = rows->scan(id, name, qty); !scanned) return report(scanned.error());
    std::printf("%lld\t%s\t%s\n", static_cast<long long>(id), name.c_str(),
                qty.valid ? std::to_string(qty.value).c_str() : "NULL");
  }
  if (auto done = rows->err(); !done) return report(done.error());
  if (auto closed = db->close(); !closed) return report(closed.error());
  return 0;
}
