// Escape processing plus constant lifting against the MySQL translation,
// over every corpus statement the translator handles. Run both in one
// process, interleaved, and compare the medians:
//
//   sqltext_text_path_bench --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// The translation works on the MySQL text; escape processing and lifting on
// what it produced, as in the driver.
// The corpus is ../shared/corpora/mysql beside the repository.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corpus.h"
#include "dm/sqltext/const_lifting.h"
#include "dm/sqltext/escape.h"
#include "sqlconvert/convertor/dm.h"

namespace {

using sqlconvert::convertor::DM;
using sqlconvert::convertor::KeyLookup;

const KeyLookup kKeys = [](const std::string&) -> sqldb::Result<std::vector<std::string>> {
  return std::vector<std::string>{"ID"};
};

struct Corpus {
  std::vector<std::string> mysql;  // statements the translator handles
  std::vector<std::string> dm;     // their translations
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    for (auto& s : bench::readCorpus(bench::defaultCorpusDir())) {
      DM dm(s.source, kKeys, kKeys);
      auto translated = dm.Exec();
      if (!translated) continue;
      out.mysql.push_back(std::move(s.source));
      out.dm.push_back(std::move(*translated));
    }
    return out;
  }();
  return c;
}

void BM_Translate(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const auto& s : c.mysql) {
      DM dm(s, kKeys, kKeys);
      auto r = dm.Exec();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.mysql.size()));
}
BENCHMARK(BM_Translate)->Unit(benchmark::kMillisecond);

// `keywords` empty (the default): escape processing cuts only texts that
// hold a brace. With a keyword it cuts every text.
void escapeAndLift(benchmark::State& state, const std::vector<std::string>& keywords) {
  const Corpus& c = corpus();
  dm::sqltext::Lexer lexer;
  dm::session::OptParameters params;
  // The rewritten texts' room, kept from statement to statement as a
  // connection keeps it.
  std::string escapedRoom, liftedRoom;
  std::size_t lifted = 0;
  for (auto _ : state) {
    for (const auto& s : c.dm) {
      auto escaped = dm::sqltext::escape(lexer, s, keywords, false, escapedRoom);
      if (!escaped) state.SkipWithError("escape failed");
      params.clear();
      auto r = dm::sqltext::execOpt(lexer, *escaped, params, "UTF-8", nullptr, false, liftedRoom);
      if (r) lifted += params.size();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.dm.size()));
  state.counters["statements"] = static_cast<double>(c.dm.size());
  state.counters["lifted_per_pass"] =
      static_cast<double>(lifted) /
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_EscapeAndLift(benchmark::State& state) { escapeAndLift(state, {}); }
BENCHMARK(BM_EscapeAndLift)->Unit(benchmark::kMillisecond);

void BM_EscapeKeywordsAndLift(benchmark::State& state) { escapeAndLift(state, {"level"}); }
BENCHMARK(BM_EscapeKeywordsAndLift)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
