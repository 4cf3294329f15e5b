// Session set-up rate: connect, startup, key exchange, login and close through
// the DM driver against dmsim, side by side with MariaDB Connector/C
// connecting to and closing a local MariaDB, with and without encryption.
//
//   session_setup_bench [--seconds S] [--rounds R]
//   MARIADB_DSN=user:pw@tcp(host:port)/  the MariaDB to connect to (the form
//                                       scripts/mariadb.sh writes); without
//                                       it only the DM cases run
//   MARIADB_TLS=1                       the MariaDB also serves TLS: adds the
//                                       encrypted MariaDB case
//
// The cases take turns for R rounds of S seconds each, so a change in the
// machine's load hits every case alike; the totals give sessions per second
// and the ratio of each DM case to the MariaDB case of the same encryption.
// Both servers run as their own processes; only the clients are timed here.

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MariaDsn {
  std::string user, password, host;
  unsigned port = 3306;
};

// user:password@tcp(host:port)/...
bool parseMariaDsn(const std::string& dsn, MariaDsn& out) {
  auto at = dsn.rfind("@tcp(");
  auto colon = dsn.find(':');
  auto close = dsn.find(')', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || colon == std::string::npos || colon > at ||
      close == std::string::npos)
    return false;
  out.user = dsn.substr(0, colon);
  out.password = dsn.substr(colon + 1, at - colon - 1);
  std::string addr = dsn.substr(at + 5, close - at - 5);
  auto pc = addr.rfind(':');
  if (pc == std::string::npos) return false;
  out.host = addr.substr(0, pc);
  out.port = static_cast<unsigned>(std::atoi(addr.c_str() + pc + 1));
  return true;
}

// One session set-up and close; false on failure (with the reason in `why`).
using SessionFn = std::function<bool(std::string& why)>;

struct Case {
  std::string name;
  std::string encryption;  // "none" or "encrypted": ratios pair cases by it
  bool dm = false;
  SessionFn once;
  long sessions = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? sessions / seconds : 0; }
};

SessionFn dmSession(std::shared_ptr<dm::DmConnector> connector) {
  return [connector](std::string& why) {
    auto conn = connector->Connect(sqldb::Context::background());
    if (!conn) {
      why = conn.error().text();
      return false;
    }
    auto closed = (*conn)->close();
    if (!closed) {
      why = closed.error().text();
      return false;
    }
    return true;
  };
}

SessionFn mariaSession(MariaDsn dsn, bool tls) {
  return [dsn, tls](std::string& why) {
    MYSQL* m = mysql_init(nullptr);
    if (m == nullptr) {
      why = "mysql_init failed";
      return false;
    }
    if (tls) {
      my_bool enforce = 1, verify = 0;
      mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &enforce);
      mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    bool ok = mysql_real_connect(m, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(),
                                 nullptr, dsn.port, nullptr, 0) != nullptr;
    if (!ok) why = mysql_error(m);
    if (ok && tls && mysql_get_ssl_cipher(m) == nullptr) {
      why = "no TLS cipher negotiated";
      ok = false;
    }
    mysql_close(m);
    return ok;
  };
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }

  std::vector<std::unique_ptr<dmserver::testing::DmsimProcess>> sims;
  std::vector<Case> cases;
  struct DmMode {
    const char* name;
    const char* encryption;
    std::vector<std::string> args;
  };
  const DmMode modes[] = {
      {"dm/dmsim --encrypt none", "none", {"--encrypt", "none"}},
      {"dm/dmsim --encrypt all (cipher 132)", "encrypted", {"--encrypt", "all"}},
  };
  for (const auto& mode : modes) {
    std::string why;
    auto sim = dmserver::testing::DmsimProcess::start(mode.args, &why);
    if (!sim) {
      std::fprintf(stderr, "cannot start dmsim: %s\n", why.c_str());
      return 1;
    }
    std::string dsn = "dm://SYSDBA:" + sim->password() + "@" + sim->address();
    auto connector = dm::globalDmDriver().OpenConnector(dsn);
    if (!connector) {
      std::fprintf(stderr, "cannot open a DM connector: %s\n", connector.error().text().c_str());
      return 1;
    }
    cases.push_back({mode.name, mode.encryption, true, dmSession(*connector)});
    sims.push_back(std::move(sim));
  }

  if (const char* env = std::getenv("MARIADB_DSN"); env != nullptr && *env != '\0') {
    MariaDsn dsn;
    if (!parseMariaDsn(env, dsn)) {
      std::fprintf(stderr, "MARIADB_DSN is not user:password@tcp(host:port)/...\n");
      return 1;
    }
    mysql_library_init(0, nullptr, nullptr);
    cases.push_back({"mariadb/Connector-C plain", "none", false, mariaSession(dsn, false)});
    if (const char* tls = std::getenv("MARIADB_TLS"); tls != nullptr && std::strcmp(tls, "1") == 0)
      cases.push_back({"mariadb/Connector-C TLS", "encrypted", false, mariaSession(dsn, true)});
  }

  // One warm-up session each, which also proves the case works.
  for (auto& c : cases) {
    std::string why;
    if (!c.once(why)) {
      std::fprintf(stderr, "%s: first session failed: %s\n", c.name.c_str(), why.c_str());
      return 1;
    }
  }

  for (int r = 0; r < rounds; ++r) {
    for (auto& c : cases) {
      const auto start = Clock::now();
      const auto end = start + std::chrono::duration<double>(seconds);
      long n = 0;
      std::string why;
      while (Clock::now() < end) {
        if (!c.once(why)) {
          std::fprintf(stderr, "%s: session %ld failed: %s\n", c.name.c_str(), n, why.c_str());
          return 1;
        }
        ++n;
      }
      c.sessions += n;
      c.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }

  std::printf("%-38s %10s %10s %12s\n", "case", "sessions", "seconds", "sessions/s");
  for (const auto& c : cases)
    std::printf("%-38s %10ld %10.2f %12.1f\n", c.name.c_str(), c.sessions, c.seconds, c.rate());
  for (const auto& d : cases) {
    if (!d.dm) continue;
    for (const auto& m : cases) {
      if (m.dm || m.encryption != d.encryption || m.rate() <= 0) continue;
      std::printf("ratio %s / %s: %.2f\n", d.name.c_str(), m.name.c_str(), d.rate() / m.rate());
    }
  }
  return 0;
}
