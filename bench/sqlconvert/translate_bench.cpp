// Translation speed over the real-world corpora.
//
//   sqlconvert_translate_bench [benchmark flags]
//       Google Benchmark run: statements per second of parse + translate +
//       print (DM::Exec per statement) and of parse alone.
//   sqlconvert_translate_bench --dump-statements OUT CORPUS_DIR
//       Writes the statements of the corpora that parse to a tree, one JSON
//       string per line, so that peer parsers run on the same statements.
//   sqlconvert_translate_bench --time-statements IN REPEATS
//       Translates the statements of IN (as written by --dump-statements)
//       REPEATS times and prints "statements cpu-seconds failures".
//   sqlconvert_translate_bench --time-each IN REPEATS ROUNDS
//       Prints, one line per statement of IN, the CPU nanoseconds of one
//       translation: the mean of REPEATS in a row, the fastest of ROUNDS.
//
// The corpus directory defaults to ../shared/corpora/mysql beside the
// repository.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "corpus.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/mysql/parser.h"

namespace {

using sqlconvert::convertor::DM;
using sqlconvert::convertor::KeyLookup;

// The statements a translation is asked for: those the parser cuts to a
// tree, short of the ones it only passes through.
std::vector<std::string> corpus_statements(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (auto& s : bench::readCorpus(dir)) {
    if (s.kind == sqlconvert::mysql::NodeKind::other || s.kind == sqlconvert::mysql::NodeKind::show)
      continue;
    out.push_back(std::move(s.source));
  }
  return out;
}

const KeyLookup kKeys = [](const std::string&) -> sqldb::Result<std::vector<std::string>> {
  return std::vector<std::string>{"ID"};
};

std::string json_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o.push_back(static_cast<char>(c));
        }
    }
  }
  return o + "\"";
}

// Reads back what json_string wrote (only those escapes occur).
std::string json_unstring(const std::string& line) {
  std::string o;
  for (size_t i = 1; i + 1 < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      o.push_back(c);
      continue;
    }
    char e = line[++i];
    switch (e) {
      case 'n': o.push_back('\n'); break;
      case 'r': o.push_back('\r'); break;
      case 't': o.push_back('\t'); break;
      case 'u':
        o.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      default: o.push_back(e); break;
    }
  }
  return o;
}

// The statements of a file written by --dump-statements.
std::vector<std::string> read_statements(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> stmts;
  std::string line;
  while (std::getline(in, line)) stmts.push_back(json_unstring(line));
  return stmts;
}

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

std::filesystem::path default_corpus() { return bench::defaultCorpusDir(); }

void BM_TranslateCorpus(benchmark::State& state) {
  static const std::vector<std::string> stmts = corpus_statements(default_corpus());
  size_t bytes = 0;
  for (const auto& s : stmts) bytes += s.size();
  for (auto _ : state) {
    for (const auto& s : stmts) {
      DM dm(s, kKeys, kKeys);
      auto r = dm.Exec();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stmts.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TranslateCorpus)->Unit(benchmark::kMillisecond);

void BM_ParseCorpus(benchmark::State& state) {
  static const std::vector<std::string> stmts = corpus_statements(default_corpus());
  for (auto _ : state) {
    for (const auto& s : stmts) {
      sqlconvert::mysql::Parser p(s);
      auto r = p.next();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stmts.size()));
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--dump-statements") {
    std::ofstream out(argv[2], std::ios::binary);
    for (const auto& s : corpus_statements(argv[3])) out << json_string(s) << "\n";
    return out ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "--time-statements") {
    const std::vector<std::string> stmts = read_statements(argv[2]);
    const int repeats = std::max(1, std::atoi(argv[3]));
    size_t failures = 0;
    // CPU time, not wall time: the machine is shared, and the peers are
    // timed the same way.
    const std::clock_t start = std::clock();
    for (int k = 0; k < repeats; ++k) {
      for (const auto& s : stmts) {
        DM dm(s, kKeys, kKeys);
        if (!dm.Exec()) ++failures;
      }
    }
    const double secs = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::cout << stmts.size() * repeats << " " << secs << " " << failures / repeats << "\n";
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--time-each") {
    const std::vector<std::string> stmts = read_statements(argv[2]);
    const int repeats = std::max(1, std::atoi(argv[3]));
    const int rounds = std::max(1, std::atoi(argv[4]));
    // The fastest of several rounds: a round that another process
    // interrupted only ever reads slower.
    std::vector<double> best(stmts.size(), 1e300);
    for (int round = 0; round < rounds; ++round) {
      for (size_t i = 0; i < stmts.size(); ++i) {
        const double start = thread_cpu_ns();
        for (int k = 0; k < repeats; ++k) {
          DM dm(stmts[i], kKeys, kKeys);
          auto r = dm.Exec();
          benchmark::DoNotOptimize(r);
        }
        best[i] = std::min(best[i], (thread_cpu_ns() - start) / repeats);
      }
    }
    for (double ns : best) std::cout << ns << "\n";
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
