#pragma once
// The SQL statistics store: counters per server endpoint ("host:port") and
// per SQL text, with their histograms.
//
// Counters are atomics updated from the callers' threads. The map of
// endpoints is guarded by the store's lock, each endpoint's map of SQL
// texts by the endpoint's lock, and the two texts of a sqlStat by its own
// mutex. Nothing is ever reset; the flusher reads snapshots. No DSN text is
// ever stored: an endpoint is known by its host and port only.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace dm::diag {

using Counter = std::atomic<std::int64_t>;

// Counts of values by decimal magnitude: <=0, 1-9, 10-99, ... and the last
// bucket for everything larger.
template <std::size_t N>
struct Histogram {
  std::array<Counter, N> buckets{};
  void add(std::int64_t v) {
    std::size_t i = 0;
    for (std::int64_t bound = 1; v >= bound && i + 1 < N; bound *= 10) ++i;
    buckets[i].fetch_add(1, std::memory_order_relaxed);
  }
  // "[3 1 0 0 0 0 0 0]"
  std::string text() const;
};

// Raises `max` to `v` when `v` is larger; true when it did.
bool raiseTo(Counter& max, std::int64_t v);

struct sqlStat {
  std::string Sql;
  std::string Id;
  std::string DataSource;
  std::string DataSourceId;
  std::atomic<bool> Removed{false};
  Counter ExecuteSuccessCount{0}, ExecuteErrorCount{0}, ExecuteSpanNanoTotal{0},
      ExecuteSpanNanoMax{0}, ExecuteNanoSpanMaxOccurTime{0}, ExecuteLastStartTime{0},
      ExecuteErrorLastTime{0}, RunningCount{0}, ConcurrentMax{0}, InTransactionCount{0},
      UpdateCount{0}, UpdateCountMax{0}, FetchRowCount{0}, FetchRowCountMax{0},
      ResultSetHoldTimeNano{0}, ExecuteAndResultSetHoldTime{0}, ReadStringLength{0},
      ReadBytesLength{0}, InputStreamOpenCount{0}, ReaderOpenCount{0};
  Histogram<8> executeHistogram;         // milliseconds
  Histogram<8> executeAndHoldHistogram;  // milliseconds
  Histogram<6> fetchRowHistogram;
  Histogram<6> updateCountHistogram;

  // Guarded by mu.
  mutable std::mutex mu;
  std::string ExecuteErrorLast;
  std::string LastSlowParameters;

  std::int64_t executeCount() const {
    return ExecuteSuccessCount.load(std::memory_order_relaxed) +
           ExecuteErrorCount.load(std::memory_order_relaxed);
  }
  // Records one execution of `nanos` with the argument text `args`.
  void recordExecuteTime(std::int64_t nanos, const std::string& args, std::int64_t now);
  void addUpdateCount(std::int64_t d);
  void addFetchRowCount(std::int64_t d);
};

struct connectionStat {
  std::string id;
  std::string url;  // "host:port"
  Counter connCount{0}, activeConnCount{0}, maxActiveConnCount{0}, executeCount{0}, errorCount{0},
      stmtCount{0}, activeStmtCount{0}, maxActiveStmtCount{0}, commitCount{0}, rollbackCount{0},
      clobOpenCount{0}, blobOpenCount{0};
  std::int64_t maxSqlSize = 100000;
  Counter skipSqlCount{0};
  std::string properties;  // never a DSN text

  mutable std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<sqlStat>> sqlStatMap;  // guarded by mu

  // createSqlStat: the text's sqlStat, made when missing; null when the map
  // is full and `removeMode` is not 1 (1: one entry makes room).
  std::shared_ptr<sqlStat> createSqlStat(const std::string& text, std::int64_t removeMode);
  std::vector<std::shared_ptr<sqlStat>> sqlStats() const;
};

class statStore {
 public:
  // createConnStat: the endpoint's connectionStat, made when missing with
  // `maxSqlSize` entries at most.
  std::shared_ptr<connectionStat> createConnStat(const std::string& hostPort,
                                                 std::int64_t maxSqlSize);
  std::vector<std::shared_ptr<connectionStat>> connStats() const;
  bool empty() const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<connectionStat>> connStatMap_;  // guarded by mu_
};

// "<current time><sequence>": the time as digits, then a process-wide
// sequence number.
std::string generatedId();
std::int64_t nowNano();

}  // namespace dm::diag
