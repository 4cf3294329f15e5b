// Row decoding: one row of (INT, BIGINT, DOUBLE, VARCHAR(32), CHAR(8)) read
// from received bytes into generic values, in a GB18030 and a UTF-8
// session, side by side with reading the text columns as views. Counts the
// allocations per row once warm.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dm/types/read_value.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace {
// Counts calls to the replaced operator new. Reports read it after the first iteration and again
// at the end.
std::atomic<std::int64_t> g_allocs{0};
}  // namespace

// Kept out of line: once inlined, GCC pairs the malloc and free across the
// replaced operators and warns about a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t n) {
  ++g_allocs;
  // A zero-byte request still takes one byte from malloc, so the returned pointer is never null.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace dm::types;

// A text connection reporting a fixed charset. It keeps only a view, so the charset text must
// outlive it, which the string literals used here do.
class Session : public dm::proto::TextConnection {
 public:
  explicit Session(std::string_view charset) : charset(charset) {}
  std::string_view effectiveCharset() const override { return charset; }
  std::string_view charset;
};

// columns[i] is the metadata for values[i], that column's received bytes.
struct Row {
  std::vector<Column> columns;
  std::vector<dm::proto::Bytes> values;
};

// Sets only the type code and precision. The other Column fields stay default-constructed.
Column column(std::int32_t code, std::int32_t prec) {
  Column c;
  c.colType = code;
  c.prec = prec;
  return c;
}

// `name` is 20 bytes of text in the session encoding, `code` 8 bytes.
Row makeRow(dm::proto::Bytes name, dm::proto::Bytes code) {
  Row r;
  // Five columns, INT, BIGINT, DOUBLE, VARCHAR(32) and CHAR(8), holding 4, 8, 8, 20 and 8 bytes in
  // both rows.
  r.columns = {column(INT, 4), column(BIGINT, 8), column(DOUBLE, 8), column(VARCHAR, 32),
               column(CHAR, 8)};
  r.values = {{0x2A, 0, 0, 0},
              {1, 2, 3, 4, 5, 6, 7, 0},
              {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
              std::move(name),
              std::move(code)};
  return r;
}

// Concatenates times copies of unit, so repeat("order", 4) gives 20 bytes.
dm::proto::Bytes repeat(std::string_view unit, int times) {
  dm::proto::Bytes out;
  for (int i = 0; i < times; ++i) {
    for (const char c : unit) out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

// The GB18030 name is a 4-byte unit repeated 5 times, 20 bytes, the same length as the UTF-8 row's
// name.
Row gbRow() { return makeRow(repeat("\xB6\xA9\xB5\xA5", 5), repeat("A", 8)); }
Row utfRow() { return makeRow(repeat("order", 4), repeat("A", 8)); }

// Items per second is rows per second, since each iteration reads one row.
void report(benchmark::State& state, std::int64_t before) {
  state.counters["allocs/row"] = benchmark::Counter(static_cast<double>(g_allocs.load() - before) /
                                                    static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

// Each iteration decodes every column into a generic value through readValue.
void readRowValues(benchmark::State& state, const Row& row, std::string_view charset) {
  Session conn(charset);
  ValueSettings s;
  s.text = &conn;
  std::int64_t before = 0;
  bool warm = false;
  for (auto _ : state) {
    for (std::size_t i = 0; i < row.columns.size(); ++i) {
      auto v = readValue(row.columns[i], dm::proto::ByteView(row.values[i]), s);
      benchmark::DoNotOptimize(v);
    }
    // The count starts after the first iteration, so allocations that happen only once fall
    // outside allocs/row. The divisor still counts every iteration.
    if (!warm) {
      warm = true;
      before = g_allocs.load();
    }
  }
  report(state, before);
}

void readRowViews(benchmark::State& state, const Row& row, std::string_view charset) {
  Session conn(charset);
  ValueSettings s;
  s.text = &conn;
  std::int64_t before = 0;
  bool warm = false;
  for (auto _ : state) {
    for (std::size_t i = 0; i < row.columns.size(); ++i) {
      // Character columns are read as views through readTextView. The rest go through readValue,
      // as in readRowValues.
      if (isCharacter(row.columns[i].colType)) {
        auto v = readTextView(row.columns[i], dm::proto::ByteView(row.values[i]), s);
        benchmark::DoNotOptimize(v);
      } else {
        auto v = readValue(row.columns[i], dm::proto::ByteView(row.values[i]), s);
        benchmark::DoNotOptimize(v);
      }
    }
    if (!warm) {
      warm = true;
      before = g_allocs.load();
    }
  }
  report(state, before);
}

void BM_RowValues_GB18030(benchmark::State& state) { readRowValues(state, gbRow(), "GB18030"); }
void BM_RowViews_GB18030(benchmark::State& state) { readRowViews(state, gbRow(), "GB18030"); }
void BM_RowValues_UTF8(benchmark::State& state) { readRowValues(state, utfRow(), "UTF-8"); }
void BM_RowViews_UTF8(benchmark::State& state) { readRowViews(state, utfRow(), "UTF-8"); }

// One argument row written into a reused buffer.
void BM_WriteArguments(benchmark::State& state) {
  // Each iteration writes BIGINT 42, the VARCHAR text through the GB18030 session, and DOUBLE 0.5,
  // all into the same out buffer.
  Session conn("GB18030");
  ValueSettings s;
  s.text = &conn;
  Parameter pInt, pText, pDouble;
  pInt.colType = BIGINT;
  pText.colType = VARCHAR;
  pDouble.colType = DOUBLE;
  const sqldb::Value vInt(std::int64_t{42}), vText(std::string("订单订单订单")), vDouble(0.5);
  dm::proto::Bytes out;
  std::int64_t before = 0;
  bool warm = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writeValue(pInt, vInt, s, out));
    benchmark::DoNotOptimize(writeValue(pText, vText, s, out));
    benchmark::DoNotOptimize(writeValue(pDouble, vDouble, s, out));
    // Same warm-up rule as the row readers: allocations in the first iteration are not counted.
    if (!warm) {
      warm = true;
      before = g_allocs.load();
    }
  }
  report(state, before);
}

BENCHMARK(BM_RowValues_GB18030);
BENCHMARK(BM_RowViews_GB18030);
BENCHMARK(BM_RowValues_UTF8);
BENCHMARK(BM_RowViews_UTF8);
BENCHMARK(BM_WriteArguments);

}  // namespace

// Supplies main, which runs the five benchmarks registered above.
BENCHMARK_MAIN();
