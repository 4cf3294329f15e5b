// failover_drill: a steady mixed workload through the driver against a
// cluster of three dmsim members, with the primary killed and brought back
// again and again; then the cost of read/write separation on a read-only
// workload against a single server. Run by scripts/failover_drill.sh.
//
//   failover_drill [--failovers N] [--statements-between N] [--reads N]
//
// Prints what the application saw (switches, failed statements, the
// longest interruption, statements per member) and checks the final rows
// against the writes that reported success: none may be missing (lost) and
// none may be there twice (doubled).

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/endpoint_group.h"
#include "dmserver/cluster_fixture.h"

namespace {

using dmserver::testing::SimCluster;
using Clock = std::chrono::steady_clock;

std::shared_ptr<dm::DmConnector> connectorFor(const SimCluster& c, bool rwSeparate) {
  dm::ConnectSettings s;
  s.session.user = "SYSDBA";
  s.session.password = c.password();
  s.doSwitch = rwSeparate ? 0 : 1;
  s.rwSeparate = rwSeparate;
  s.policy.loginMode = 1;
  s.policy.switchInterval = 20;
  s.filterSwitches = dm::switchesForConnector(0, false, s.doSwitch, rwSeparate);
  std::vector<dm::ha::SimpleEndpointGroup::Address> eps;
  for (std::size_t i = 0; i < c.size(); ++i) eps.push_back({"127.0.0.1", c.port(i)});
  auto group = std::make_shared<dm::ha::SimpleEndpointGroup>("drill", std::move(eps));
  return std::make_shared<dm::DmConnector>(std::move(s), group, dm::accessDialer());
}

std::int32_t codeOf(const sqldb::Error& e) {
  const dm::DmError* d = dm::as_dm_error(e);
  return d != nullptr ? d->ErrCode : 0;
}

sqldb::Result<std::int64_t> scalar(dm::DmConnection& conn, const std::string& sql) {
  SQLDB_ASSIGN_OR_RETURN(auto rows, conn.QueryContext(sqldb::Context::background(), sql, {}));
  std::vector<sqldb::Value> row;
  auto next = rows->next(row);
  (void)rows->close();
  SQLDB_RETURN_IF_ERROR(next);
  if (auto* i = std::get_if<std::int64_t>(&row.at(0))) return *i;
  return std::stoll(std::get<std::string>(row.at(0)));
}

int memberOf(const SimCluster& c, const dm::DmConnection& conn) {
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c.port(i) == conn.serverPort()) return static_cast<int>(i);
  return -1;
}

int drill(int failovers, int between) {
  std::string why;
  auto c = SimCluster::start({"primary", "standby", "standby"}, &why);
  if (!c) {
    std::fprintf(stderr, "failover_drill: %s\n", why.c_str());
    return 1;
  }
  auto connector = connectorFor(*c, false);
  auto made = connector->Connect(sqldb::Context::background());
  if (!made) {
    std::fprintf(stderr, "failover_drill: %s\n", made.error().text().c_str());
    return 1;
  }
  dm::DmConnection& conn = **made;
  if (!conn.exec(sqldb::Context::background(), "CREATE TABLE W (ID INT)", {})) return 1;

  std::size_t primary = 0;
  int switches = 0, failed = 0, otherErrors = 0, nextId = 1, done = 0;
  std::set<int> okIds, failedIds;
  std::map<int, int> reads, writes;
  std::vector<Clock::duration> gaps;  // one per failover, in order
  Clock::time_point brokenSince{};
  bool broken = false;
  const int total = (failovers + 1) * between;
  for (int k = 0; k < total; ++k) {
    if (k > 0 && k % between == 0 && done < failovers) {
      // Fail over: the primary dies, the next member takes over, and the
      // old primary comes back as a standby.
      const std::size_t next = (primary + 1) % c->size();
      c->kill(primary);
      c->setStatus(primary, "mount");
      c->setRole(next, "primary");
      if (!c->restart(primary, "standby", &why)) {
        std::fprintf(stderr, "failover_drill: %s\n", why.c_str());
        return 1;
      }
      c->setStatus(primary, "open");
      // From here on only the driver stands between the application and
      // the new primary (the restart above is the drill's own time).
      brokenSince = Clock::now();
      broken = true;
      primary = next;
      ++done;
    }
    const bool write = k % 3 == 0;
    sqldb::Result<void> r = sqldb::ok();
    int id = 0;
    if (write) {
      id = nextId++;
      auto ran =
          conn.exec(sqldb::Context::background(), fmt::format("INSERT INTO W VALUES ({})", id), {});
      if (!ran) r = sqldb::fail(ran.error());
    } else {
      auto ran = scalar(conn, "SELECT COUNT(*) FROM W");
      if (!ran) r = sqldb::fail(ran.error());
    }
    if (r) {
      (write ? writes : reads)[memberOf(*c, conn)]++;
      if (write) okIds.insert(id);
      if (broken) {
        gaps.push_back(Clock::now() - brokenSince);
        broken = false;
      }
      continue;
    }
    ++failed;
    if (write) failedIds.insert(id);
    const auto code = codeOf(r.error());
    if (code == 20000) ++switches;
    else if (code != 20001) ++otherErrors;
  }

  // The final rows, read on the primary.
  auto rows = conn.QueryContext(sqldb::Context::background(), "SELECT ID FROM W", {});
  if (!rows) {
    std::fprintf(stderr, "failover_drill: %s\n", rows.error().text().c_str());
    return 1;
  }
  std::map<int, int> present;
  std::vector<sqldb::Value> row;
  while ((*rows)->next(row)) present[static_cast<int>(std::get<std::int64_t>(row.at(0)))]++;
  (void)(*rows)->close();
  int lost = 0, doubled = 0, appliedThoughFailed = 0;
  for (int id : okIds) lost += present.count(id) == 0;
  for (const auto& [id, n] : present) doubled += n > 1;
  for (int id : failedIds) appliedThoughFailed += present.count(id) > 0;

  std::printf("failovers: %d, statements: %d (writes %zu ok, %zu failed)\n", done, total,
              okIds.size(), failedIds.size());
  std::printf("switches reported: %d, statements failed: %d (other errors: %d)\n", switches, failed,
              otherErrors);
  // The first switch also pays for reading the program's debug information,
  // which names the frames of the error's stack (once per process).
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  if (!gaps.empty()) {
    std::vector<Clock::duration> later(gaps.begin() + 1, gaps.end());
    std::sort(later.begin(), later.end());
    std::printf(
        "longest interruption: %.1f ms (first failover %.1f ms; later ones: median %.1f, "
        "longest %.1f ms)\n",
        ms(*std::max_element(gaps.begin(), gaps.end())), ms(gaps.front()),
        later.empty() ? 0.0 : ms(later[later.size() / 2]), later.empty() ? 0.0 : ms(later.back()));
  }
  for (std::size_t m = 0; m < c->size(); ++m)
    std::printf("member DM%zu: reads %d, writes %d\n", m + 1, reads[static_cast<int>(m)],
                writes[static_cast<int>(m)]);
  std::printf("rows: %zu, writes lost: %d, doubled: %d, failed writes found applied: %d\n",
              present.size(), lost, doubled, appliedThoughFailed);
  return lost == 0 && doubled == 0 ? 0 : 1;
}

// Read-only statements per second through one connection.
double readRate(dm::DmConnection& conn, int reads) {
  const auto start = Clock::now();
  for (int i = 0; i < reads; ++i) {
    if (!scalar(conn, "SELECT COUNT(*) FROM R")) return 0;
  }
  return reads / std::chrono::duration<double>(Clock::now() - start).count();
}

int rwCost(int reads) {
  std::string why;
  auto c = SimCluster::start({"primary"}, &why);
  if (!c) return 1;
  auto plainConnector = connectorFor(*c, false);
  auto rwConnector = connectorFor(*c, true);
  auto plain = plainConnector->Connect(sqldb::Context::background());
  auto rw = rwConnector->Connect(sqldb::Context::background());
  if (!plain || !rw) return 1;
  if (!(*plain)->exec(sqldb::Context::background(), "CREATE TABLE R (V INT)", {})) return 1;
  // Alternating rounds, so both see the same machine load; medians.
  constexpr int kRounds = 9;
  std::vector<double> a, b;
  for (int round = 0; round < kRounds; ++round) {
    a.push_back(readRate(**plain, reads / kRounds));
    b.push_back(readRate(**rw, reads / kRounds));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double ma = a[kRounds / 2], mb = b[kRounds / 2];
  std::printf(
      "read-only, single server, median of %d alternating rounds: %.0f statements/s plain, "
      "%.0f with rwSeparate (ratio %.3f)\n",
      kRounds, ma, mb, mb / ma);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failovers = 10, between = 60, reads = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int v = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--failovers") == 0) failovers = v;
    else if (std::strcmp(argv[i], "--statements-between") == 0) between = v;
    else if (std::strcmp(argv[i], "--reads") == 0) reads = v;
  }
  const int status = drill(failovers, between);
  return rwCost(reads) != 0 ? 1 : status;
}
