/*
 * Collects the statements the benchmarks run. Every .sql file directly inside a directory is read
 * whole, in sorted path order, and cut into statements by the MySQL parser. The text and node kind
 * of each accepted statement are kept.
 */
#include "corpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sqlconvert/mysql/parser.h"

namespace bench {

// Returns the path given by the BENCH_CORPUS_DIR macro.
std::filesystem::path defaultCorpusDir() { return BENCH_CORPUS_DIR; }

std::vector<CorpusStatement> readCorpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".sql") files.push_back(e.path());
  // Sorting the paths fixes the statement order, since directory iteration order is unspecified.
  std::sort(files.begin(), files.end());
  std::vector<CorpusStatement> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    sqlconvert::mysql::Parser p(text);
    for (;;) {
      auto r = p.next();
      // An error result skips only that statement. An empty result ends the file.
      if (!r) continue;
      if (!*r) break;
      out.push_back({(*r)->source, (*r)->kind});
    }
  }
  return out;
}

}  // namespace bench
