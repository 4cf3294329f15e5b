// Fetch rate of one client: every row of a seven-column table read through
// the DM driver (from dmsim) or through MariaDB Connector/C (from MariaDB),
// each value touched so neither side can skip decoding. One side per process,
// so valgrind's callgrind can count the client's instructions alone.
//
// Both sides end with the same things in hand: integers, doubles, texts, a
// DECIMAL(20,4) as a scaled integer parsed from its exact text, and a
// DATETIME as broken-down fields (the DM driver's date-time value carries
// them; Connector/C's text is parsed into them).
//
//   fetch_bench dm      DSN TABLE    e.g. dm://SYSDBA:pw@127.0.0.1:5236 BENCH.T
//   fetch_bench mariadb DSN TABLE    DSN as scripts/mariadb.sh writes it
//
// Prints "<side> rows=N seconds=S rows/s=R checksum=C".

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "dm/diag/diagnostics.h"
#include "../mariadb_dsn.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "dm/types/dm_datetime.h"
#include "sqldb/context.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
  long rows = 0;
  unsigned long long checksum = 0;
};

// A decimal's text ("-123.4500") as an integer scaled by 10^4.
long long scaledDecimal(const char* p, std::size_t n) {
  long long v = 0;
  int fraction = -1;
  bool negative = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      fraction = 0;
    } else if (fraction < 4) {
      v = v * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    }
  }
  for (int f = fraction < 0 ? 0 : fraction; f < 4; ++f) v *= 10;
  return negative ? -v : v;
}

// What an application keeps of a date-time.
struct BrokenDown {
  int year, month, day, hour, minute, second, nanosecond;
};

unsigned long long sum(const BrokenDown& t) {
  return static_cast<unsigned long long>(t.year + t.month + t.day + t.hour + t.minute + t.second +
                                         t.nanosecond);
}

// "YYYY-MM-DD HH:MM:SS[.ffffff]" into its fields.
BrokenDown parseDateTime(const char* p, std::size_t n) {
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len && i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
  };
  BrokenDown t{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2), 0};
  if (n > 20) {
    int frac = num(20, n - 20);
    for (std::size_t i = n - 20; i < 9; ++i) frac *= 10;
    t.nanosecond = frac;
  }
  return t;
}

int fetchDm(const std::string& dsn, const std::string& sql, Tally& t) {
  auto connector = dm::globalDmDriver().OpenConnector(dsn);
  if (!connector) {
    std::fprintf(stderr, "connector: %s\n", connector.error().text().c_str());
    return 1;
  }
  auto ctx = sqldb::Context::background();
  auto conn = (*connector)->Connect(ctx);
  if (!conn) {
    std::fprintf(stderr, "connect: %s\n", conn.error().text().c_str());
    return 1;
  }
  auto rows = (*conn)->query(ctx, sql, {});
  if (!rows) {
    std::fprintf(stderr, "query: %s\n", rows.error().text().c_str());
    return 1;
  }
  std::vector<sqldb::Value> row;
  for (;;) {
    auto r = (*rows)->next(row);
    if (!r) {
      if (r.error().is(sqldb::Marker::end_of_rows)) break;
      std::fprintf(stderr, "next: %s\n", r.error().text().c_str());
      return 1;
    }
    ++t.rows;
    for (const auto& v : row) {
      if (auto* i = std::get_if<std::int64_t>(&v))
        t.checksum += static_cast<unsigned long long>(*i);
      else if (auto* d = std::get_if<double>(&v)) t.checksum += static_cast<unsigned long long>(*d);
      else if (auto* s = std::get_if<std::string>(&v)) {
        // Texts, and the DECIMAL column's exact text.
        t.checksum += s->size();
        if (s->size() > 0 && (s->front() == '-' || (s->front() >= '0' && s->front() <= '9')))
          t.checksum += static_cast<unsigned long long>(scaledDecimal(s->data(), s->size()));
      } else if (auto* c = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&v)) {
        // DmTimestamp is final: its type test needs no walk of the class
        // hierarchy, as a dynamic_cast does.
        if (*c != nullptr && typeid(**c) == typeid(dm::types::DmTimestamp)) {
          const auto& f = static_cast<const dm::types::DmTimestamp&>(**c).dt;
          t.checksum += sum(BrokenDown{f.year, f.month, f.day, f.hour, f.minute, f.second,
                                       f.nanosecond});
        }
      }
    }
  }
  (void)(*rows)->close();
  (void)(*conn)->close();
  return 0;
}

int fetchMaria(const std::string& dsn, const std::string& sql, Tally& t) {
  MariaDsn d;
  if (!parseMariaDsn(dsn, d)) {
    std::fprintf(stderr, "DSN is not user:password@tcp(host:port)/...\n");
    return 1;
  }

  MYSQL* m = mysql_init(nullptr);
  if (mysql_real_connect(m, d.host.c_str(), d.user.c_str(), d.password.c_str(), nullptr, d.port,
                         nullptr, 0) == nullptr ||
      mysql_real_query(m, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "mariadb: %s\n", mysql_error(m));
    mysql_close(m);
    return 1;
  }
  // Streaming, as the DM driver reads window by window.
  MYSQL_RES* res = mysql_use_result(m);
  unsigned fields = mysql_num_fields(res);
  MYSQL_FIELD* info = mysql_fetch_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* len = mysql_fetch_lengths(res);
    ++t.rows;
    for (unsigned i = 0; i < fields; ++i) {
      if (row[i] == nullptr) continue;
      switch (info[i].type) {
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
          t.checksum += static_cast<unsigned long long>(std::strtoll(row[i], nullptr, 10));
          break;
        case MYSQL_TYPE_DOUBLE:
          t.checksum += static_cast<unsigned long long>(std::strtod(row[i], nullptr));
          break;
        case MYSQL_TYPE_NEWDECIMAL:
          t.checksum += len[i] + static_cast<unsigned long long>(scaledDecimal(row[i], len[i]));
          break;
        case MYSQL_TYPE_DATETIME: t.checksum += sum(parseDateTime(row[i], len[i])); break;
        default: t.checksum += len[i];
      }
    }
  }
  bool failed = mysql_errno(m) != 0;
  if (failed) std::fprintf(stderr, "mariadb fetch: %s\n", mysql_error(m));
  mysql_free_result(res);
  mysql_close(m);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "dm") != 0 && std::strcmp(argv[1], "mariadb") != 0)) {
    std::fprintf(stderr, "usage: fetch_bench dm|mariadb DSN TABLE\n");
    return 2;
  }
  const std::string side = argv[1];
  const std::string sql = std::string("SELECT a, b, c, d, e, f, g FROM ") + argv[3];
  // The DSN may switch the driver's log or statistics on (bench/diag).
  dm::diag::installDiagnostics();
  Tally t;
  const auto start = Clock::now();
  int rc = side == "dm" ? fetchDm(argv[2], sql, t) : fetchMaria(argv[2], sql, t);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  dm::diag::flushDiagnostics(std::chrono::seconds(2));
  if (rc != 0) return rc;
  std::printf("%s rows=%ld seconds=%.3f rows/s=%.0f checksum=%llu\n", side.c_str(), t.rows, secs,
              secs > 0 ? t.rows / secs : 0.0, t.checksum);
  return 0;
}
