// Session set-up: connect, startup, login and close through the DM driver
// against dmsim, side by side with MariaDB Connector/C connecting to and
// closing a local MariaDB (bench/session/run.sh starts the servers).
//
//   session_setup_bench [--seconds S] [--rounds R]
//       sessions per second of every case named in the environment; the
//       cases take turns for R rounds of S seconds each, so a change in the
//       machine's load hits every case alike
//   session_setup_bench --sessions N dm|mariadb DSN
//       one warm-up session, then N more, untimed: run under callgrind, the
//       difference to N = 0 divided by N is the client's instructions per
//       session
//
//   DM_PLAIN_DSN   a dmsim with --encrypt none (the DSN says loginEncrypt=false)
//   DM_LOGIN_DSN   a dmsim with its default login encryption (optional)
//   MARIADB_DSN    user:password@tcp(host:port)/ of a MariaDB (the form
//                  scripts/mariadb.sh writes)

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../mariadb_dsn.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "sqldb/context.h"

namespace {

using Clock = std::chrono::steady_clock;

// One session set-up and close; false on failure (with the reason in `why`).
using SessionFn = std::function<bool(std::string& why)>;

SessionFn dmSession(const std::string& dsn, std::string& why) {
  auto connector = dm::globalDmDriver().OpenConnector(dsn);
  if (!connector) {
    why = connector.error().text();
    return nullptr;
  }
  return [connector = *connector](std::string& why) {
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

SessionFn mariaSession(const std::string& text, std::string& why) {
  MariaDsn dsn;
  if (!parseMariaDsn(text, dsn)) {
    why = "not user:password@tcp(host:port)/...";
    return nullptr;
  }
  mysql_library_init(0, nullptr, nullptr);
  return [dsn](std::string& why) {
    MYSQL* m = mysql_init(nullptr);
    if (m == nullptr) {
      why = "mysql_init failed";
      return false;
    }
    // Plain, as the DM plain case: Connector/C would otherwise try TLS first.
    my_bool no = 0;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &no);
    bool ok = mysql_real_connect(m, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(),
                                 nullptr, dsn.port, nullptr, 0) != nullptr;
    if (!ok) why = mysql_error(m);
    mysql_close(m);
    return ok;
  };
}

SessionFn sessionOf(const std::string& kind, const std::string& dsn, std::string& why) {
  if (kind == "dm") return dmSession(dsn, why);
  if (kind == "mariadb") return mariaSession(dsn, why);
  why = "unknown kind " + kind;
  return nullptr;
}

int countSessions(long n, const std::string& kind, const std::string& dsn) {
  std::string why;
  SessionFn once = sessionOf(kind, dsn, why);
  if (!once) {
    std::fprintf(stderr, "%s: %s\n", kind.c_str(), why.c_str());
    return 1;
  }
  for (long i = 0; i <= n; ++i) {
    if (!once(why)) {
      std::fprintf(stderr, "%s: session %ld failed: %s\n", kind.c_str(), i, why.c_str());
      return 1;
    }
  }
  return 0;
}

struct Case {
  std::string name;
  bool dm = false;
  SessionFn once;
  long sessions = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? sessions / seconds : 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--sessions") == 0) {
    return countSessions(std::atol(argv[2]), argv[3], argv[4]);
  }
  double seconds = 2.0;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }

  const struct {
    const char* env;
    const char* name;
    const char* kind;
  } wanted[] = {
      {"DM_PLAIN_DSN", "dm/dmsim plain", "dm"},
      {"DM_LOGIN_DSN", "dm/dmsim login encryption", "dm"},
      {"MARIADB_DSN", "mariadb/Connector-C plain", "mariadb"},
  };
  std::vector<Case> cases;
  for (const auto& w : wanted) {
    const char* dsn = std::getenv(w.env);
    if (dsn == nullptr || *dsn == '\0') continue;
    std::string why;
    SessionFn once = sessionOf(w.kind, dsn, why);
    if (!once) {
      std::fprintf(stderr, "%s: %s\n", w.env, why.c_str());
      return 1;
    }
    cases.push_back({w.name, std::strcmp(w.kind, "dm") == 0, std::move(once)});
  }
  if (cases.empty()) {
    std::fprintf(stderr, "no case: set DM_PLAIN_DSN, DM_LOGIN_DSN and/or MARIADB_DSN\n");
    return 2;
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

  std::printf("%-30s %10s %10s %12s\n", "case", "sessions", "seconds", "sessions/s");
  for (const auto& c : cases)
    std::printf("%-30s %10ld %10.2f %12.1f\n", c.name.c_str(), c.sessions, c.seconds, c.rate());
  for (const auto& d : cases) {
    if (!d.dm) continue;
    for (const auto& m : cases) {
      if (m.dm || m.rate() <= 0) continue;
      std::printf("rate ratio %s / %s: %.2f\n", d.name.c_str(), m.name.c_str(),
                  d.rate() / m.rate());
    }
  }
  return 0;
}
