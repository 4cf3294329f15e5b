// One large BLOB written and read back through one client, in pieces, so the
// client never holds it whole: the DM driver against dmsim (the value bound
// as a byte stream, read through a DmBlob over its locator) or MariaDB
// Connector/C against MariaDB (a LONGBLOB sent with mysql_stmt_send_long_data
// and read with mysql_stmt_fetch_column). One side per process, so
// /usr/bin/time -v shows that client's peak memory alone.
//
//   lob_bench dm      DSN MiB [PIECE_KiB]   DSN as scripts/dmsim.sh writes it
//   lob_bench mariadb DSN MiB [PIECE_KiB]   DSN as scripts/mariadb.sh writes it
//
// Prints "<side> bytes=N write_s=S write_MB/s=W read_s=S read_MB/s=R".
// The content is generated piece by piece and checked as it comes back;
// a mismatch is an error (exit status 1).

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../mariadb_dsn.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "dm/proto/byte_stream.h"
#include "dm/types/dm_lob.h"
#include "dm/types/type_code.h"
#include "sqldb/context.h"

namespace {

using Clock = std::chrono::steady_clock;

// Byte i of the content: differs from piece to piece, so a piece out of
// place shows.
std::uint8_t contentByte(std::uint64_t i) {
  // The low 8 bits of i*131 repeat every 256 bytes. The i>>13 term changes every 8 KiB, so byte 0
  // is 0 but byte 8192 is 1, and a piece shifted by a multiple of 256 still shows.
  return static_cast<std::uint8_t>((i * 131) ^ (i >> 13));
}

// Writes the content for offsets at through at+size-1, so any piece can be made without the ones
// before it.
void fill(std::span<std::uint8_t> dst, std::uint64_t at) {
  for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = contentByte(at + i);
}

// Checks a piece against the content at its offset and returns false at the first differing byte.
bool matches(std::span<const std::uint8_t> got, std::uint64_t at) {
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != contentByte(at + i)) return false;
  return true;
}

// Wall-clock seconds of the write phase and the read phase.
struct Timing {
  double writeSeconds = 0, readSeconds = 0;
};

// The content made as it is read.
class Generated final : public dm::proto::ByteReader {
 public:
  explicit Generated(std::uint64_t size) : size_(size) {}
  // Hands out at most the bytes still remaining, filled for their offset. The second field turns
  // true once at_ reaches size_, so a size of 0 gives 0 bytes with it already true.
  dm::proto::ReadChunk read(std::span<std::uint8_t> dst) override {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), size_ - at_));
    fill(dst.first(n), at_);
    at_ += n;
    return {n, at_ == size_, std::nullopt};
  }

 private:
  // The total number of bytes to produce.
  std::uint64_t size_;
  // Bytes produced so far, which is also the offset of the next byte.
  std::uint64_t at_ = 0;
};

// Prints "what: why" to stderr and returns exit status 1, so callers can return the result
// directly.
int fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what, why.c_str());
  return 1;
}

int runDm(const std::string& dsn, std::uint64_t size, std::size_t piece, Timing& t) {
  // Appends LobLocator=true to the DSN, joined with ? when the DSN has no query part yet and with
  // & otherwise.
  auto connector = dm::globalDmDriver().OpenConnector(
      dsn + (dsn.find('?') == std::string::npos ? "?" : "&") + "LobLocator=true");
  if (!connector) return fail("connector", connector.error().text());
  const auto ctx = sqldb::Context::background();
  auto conn = (*connector)->Connect(ctx);
  if (!conn) return fail("connect", conn.error().text());
  (void)(*conn)->exec(ctx, "drop table LOBBENCH", {});
  if (auto r = (*conn)->exec(ctx, "create table LOBBENCH (id int, b blob)", {}); !r)
    return fail("create", r.error().text());

  // The write time covers the whole insert, including generating the content as the driver pulls
  // it.
  auto start = Clock::now();
  std::vector<sqldb::NamedValue> args;
  // Parameter 1 is a BLOB stream over a Generated reader, so the value is produced piece by piece
  // while the insert sends it.
  args.push_back(
      {1,
       {},
       std::shared_ptr<const sqldb::CustomValue>(std::make_shared<dm::types::DmLobStream>(
           std::make_shared<Generated>(size), dm::types::BLOB))});
  if (auto r = (*conn)->exec(ctx, "insert into LOBBENCH values (1, ?)", args); !r)
    return fail("insert", r.error().text());
  t.writeSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  auto rows = (*conn)->query(ctx, "select b from LOBBENCH where id = 1", {});
  if (!rows) return fail("query", rows.error().text());
  std::vector<sqldb::Value> row;
  // Only the first row is read, since id 1 was inserted once.
  if (auto r = (*rows)->next(row); !r) return fail("next", r.error().text());
  dm::types::DmBlob blob;
  if (auto r = dm::types::convert_assign(row[0], blob); !r) return fail("scan", r.error().text());
  // Each Read asks for up to piece bytes. A read of 0 bytes ends the value.
  std::vector<std::uint8_t> buf(piece);
  std::uint64_t at = 0;
  for (;;) {
    auto n = blob.Read(buf);
    if (!n) return fail("read", n.error().text());
    if (*n == 0) break;
    // Each piece is checked at its running offset, so a piece out of place fails here.
    if (!matches(std::span(buf).first(*n), at)) return fail("read", "content differs");
    at += *n;
  }
  t.readSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A total that differs from size is an error even when every piece matched.
  if (at != size) return fail("read", std::to_string(at) + " bytes came back");
  (void)(*rows)->close();
  (void)(*conn)->exec(ctx, "drop table LOBBENCH", {});
  (void)(*conn)->close();
  return 0;
}

int mariaError(const char* what, MYSQL* m) { return fail(what, mysql_error(m)); }
int stmtError(const char* what, MYSQL_STMT* s) { return fail(what, mysql_stmt_error(s)); }

int runMaria(const std::string& dsn, std::uint64_t size, std::size_t piece, Timing& t) {
  MariaDsn d;
  if (!parseMariaDsn(dsn, d)) return fail("dsn", "not user:password@tcp(host:port)/...");

  MYSQL* m = mysql_init(nullptr);
  // guard closes the connection on every return below, errors included.
  std::unique_ptr<MYSQL, decltype(&mysql_close)> guard(m, mysql_close);
  // A row whose value is the whole BLOB travels as one packet.
  unsigned long maxPacket = 1UL << 30;
  mysql_optionsv(m, MYSQL_OPT_MAX_ALLOWED_PACKET, &maxPacket);
  if (mysql_real_connect(m, d.host.c_str(), d.user.c_str(), d.password.c_str(), nullptr, d.port,
                         nullptr, 0) == nullptr)
    return mariaError("connect", m);
  // Run in order. A failing statement's own text becomes the error label.
  const char* setup[] = {"CREATE DATABASE IF NOT EXISTS lobbench", "USE lobbench",
                         "DROP TABLE IF EXISTS lobbench",
                         "CREATE TABLE lobbench (id INT, b LONGBLOB)"};
  for (const char* q : setup)
    if (mysql_query(m, q) != 0) return mariaError(q, m);

  auto start = Clock::now();
  {
    MYSQL_STMT* s = mysql_stmt_init(m);
    // sg closes the statement when the block ends, before the read phase starts.
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> sg(s, mysql_stmt_close);
    const std::string sql = "INSERT INTO lobbench VALUES (1, ?)";
    if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) return stmtError("prepare", s);
    MYSQL_BIND bind{};
    // Only the type is bound. The data arrives through send_long_data for parameter 0, not from a
    // buffer.
    bind.buffer_type = MYSQL_TYPE_LONG_BLOB;
    if (mysql_stmt_bind_param(s, &bind) != 0) return stmtError("bind", s);
    std::vector<std::uint8_t> buf(piece);
    // Sends size bytes in chunks of piece bytes, with a shorter last chunk when needed: 3 MiB in 2
    // MiB pieces sends 2 MiB, then 1 MiB.
    for (std::uint64_t off = 0; off < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - off));
      fill(std::span(buf).first(n), off);
      if (mysql_stmt_send_long_data(s, 0, reinterpret_cast<const char*>(buf.data()), n) != 0)
        return stmtError("send_long_data", s);
      off += n;
    }
    // Execute runs only after every chunk has been sent.
    if (mysql_stmt_execute(s) != 0) return stmtError("execute", s);
  }
  t.writeSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  std::uint64_t got = 0;
  {
    MYSQL_STMT* s = mysql_stmt_init(m);
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> sg(s, mysql_stmt_close);
    const std::string sql = "SELECT b FROM lobbench WHERE id = 1";
    if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0 || mysql_stmt_execute(s) != 0)
      return stmtError("select", s);
    unsigned long length = 0;
    // No buffer is bound, so fetch only reports the column's full length into length. A truncation
    // result is therefore expected and accepted below.
    MYSQL_BIND out{};
    out.buffer_type = MYSQL_TYPE_LONG_BLOB;
    out.length = &length;
    if (mysql_stmt_bind_result(s, &out) != 0) return stmtError("bind_result", s);
    int rc = mysql_stmt_fetch(s);
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) return stmtError("fetch", s);
    std::vector<std::uint8_t> buf(piece);
    MYSQL_BIND col{};
    col.buffer_type = MYSQL_TYPE_LONG_BLOB;
    col.buffer = buf.data();
    // Reads the value in windows of piece bytes, each starting at offset got, and checks each
    // window before fetching the next.
    while (got < length) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - got));
      col.buffer_length = n;
      if (mysql_stmt_fetch_column(s, &col, 0, got) != 0) return stmtError("fetch_column", s);
      if (!matches(std::span(buf).first(n), got)) return fail("read", "content differs");
      got += n;
    }
  }
  t.readSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The bytes read back must add up to exactly size.
  if (got != size) return fail("read", std::to_string(got) + " bytes came back");
  (void)mysql_query(m, "DROP TABLE lobbench");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) ||
      (std::strcmp(argv[1], "dm") != 0 && std::strcmp(argv[1], "mariadb") != 0)) {
    std::fprintf(stderr, "usage: lob_bench dm|mariadb DSN MiB [PIECE_KiB]\n");
    return 2;
  }
  const std::string side = argv[1];
  // MiB shifted left by 20 gives bytes, so 256 becomes 268435456.
  const std::uint64_t size = std::strtoull(argv[3], nullptr, 10) << 20;
  // PIECE_KiB shifted left by 10 gives bytes. Without that argument, pieces are 1 MiB.
  const std::size_t piece = argc == 5 ? std::strtoull(argv[4], nullptr, 10) << 10 : 1 << 20;
  Timing t;
  const int rc = side == "dm" ? runDm(argv[2], size, piece, t) : runMaria(argv[2], size, piece, t);
  if (rc != 0) return rc;
  // Rates use decimal megabytes: 256 MiB is 268.4 MB, so a write taking 2 seconds prints 134.2.
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("%s bytes=%llu write_s=%.3f write_MB/s=%.1f read_s=%.3f read_MB/s=%.1f\n",
              side.c_str(), static_cast<unsigned long long>(size), t.writeSeconds,
              mb / t.writeSeconds, t.readSeconds, mb / t.readSeconds);
  return 0;
}
