#pragma once
// Connecting through an endpoint group: passes over the endpoints, keeping
// the first server whose role and status fit the login policy.
//
// The walk is independent of what a connection is: the caller supplies the
// per-endpoint login, the facts of a logged-in server, closing a rejected
// connection, and each endpoint's current sort value.
//
// The caller's context bounds the whole walk: each login attempt receives it,
// the pauses between passes end when it is done, and once it is done no
// further endpoint is tried and its error ("context deadline exceeded" or
// "context canceled") is returned.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "dm/errors/dm_error.h"
#include "dm/ha/check_server_mode.h"
#include "dm/ha/login_policy.h"
#include "dm/ha/server_role.h"
#include "sqldb/context.h"
#include "sqldb/result.h"

namespace dm::ha {

template <class Conn>
struct EndpointOps {
  // One login at endpoint `index`; it also refreshes the endpoint's status.
  std::function<sqldb::Result<Conn>(std::size_t index, const sqldb::Context& ctx)> connect;
  std::function<ServerFacts(const Conn&)> facts;
  // Closes a connection whose server did not fit.
  std::function<void(Conn&)> close;
  // The endpoint's preference for passes after the first (higher first).
  std::function<std::int32_t(std::size_t index)> sort;
};

// Number of passes over a group of `n` endpoints.
inline std::int64_t passCount(std::size_t n, const LoginPolicy& policy) {
  return n <= 1 ? 1 : std::int64_t{policy.switchTimes} + 1;
}

// Waits `ms` milliseconds or until `ctx` is done; returns ctx's error then.
sqldb::Result<void> pauseBetweenPasses(std::int64_t ms, const sqldb::Context& ctx);

// The order of one pass: the selector's order on the first pass, else the
// same endpoints by sort value, highest first (ties keep the selector order).
template <class SortOf>
std::vector<std::size_t> passOrder(std::span<const std::size_t> selector, bool first,
                                   SortOf&& sortOf) {
  std::vector<std::size_t> order(selector.begin(), selector.end());
  if (first) return order;
  std::vector<std::pair<std::int32_t, std::size_t>> keyed;
  keyed.reserve(order.size());
  for (std::size_t i : order) keyed.emplace_back(sortOf(i), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
  return order;
}

// One pass (`traverseServerList`): the first fitting connection, or the
// first error noted in the pass (6001 when there are no endpoints).
template <class Conn>
sqldb::Result<Conn> traverseServerList(std::span<const std::size_t> selector,
                                       const LoginPolicy& policy, bool first, bool last,
                                       const sqldb::Context& ctx, const EndpointOps<Conn>& ops) {
  std::optional<sqldb::Error> firstErr;
  auto note = [&](sqldb::Error e) {
    if (!firstErr) firstErr = std::move(e);
  };
  for (std::size_t index : passOrder(selector, first, ops.sort)) {
    if (auto done = ctx.err()) return sqldb::fail(*done);
    auto conn = ops.connect(index, ctx);
    if (!conn) {
      // A login that the caller's deadline cut short ends the walk.
      if (conn.error().is(sqldb::Marker::deadline_exceeded) ||
          conn.error().is(sqldb::Marker::canceled)) {
        return sqldb::fail(conn.error());
      }
      note(conn.error());
      continue;
    }
    auto misfit = checkServerMode(policy, ops.facts(*conn), last);
    if (!misfit) return std::move(*conn);
    ops.close(*conn);
    note(std::move(*misfit));
  }
  if (!firstErr) return sqldb::fail(dm::raise(dm::ECGO_COMMUNITION_ERROR));
  return sqldb::fail(std::move(*firstErr));
}

// Group `connect`: up to passCount passes with a pause of `switchInterval`
// after each failed one (also after the last); the final pass's error.
template <class Conn>
sqldb::Result<Conn> connectGroup(std::span<const std::size_t> selector, const LoginPolicy& policy,
                                 const sqldb::Context& ctx, const EndpointOps<Conn>& ops) {
  const std::int64_t passes = passCount(selector.size(), policy);
  std::optional<sqldb::Error> lastErr;
  for (std::int64_t r = 0; r < passes; ++r) {
    auto conn = traverseServerList(selector, policy, r == 0, r == passes - 1, ctx, ops);
    if (conn) return conn;
    if (conn.error().is(sqldb::Marker::deadline_exceeded) ||
        conn.error().is(sqldb::Marker::canceled)) {
      return conn;
    }
    lastErr = conn.error();
    SQLDB_RETURN_IF_ERROR(pauseBetweenPasses(policy.switchInterval, ctx));
  }
  if (!lastErr) return sqldb::fail(dm::raise(dm::ECGO_COMMUNITION_ERROR));
  return sqldb::fail(std::move(*lastErr));
}

}  // namespace dm::ha
