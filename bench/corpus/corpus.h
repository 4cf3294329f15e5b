#pragma once
// The statements of the MySQL corpora, as the benchmarks run them.

#include <filesystem>
#include <string>
#include <vector>

#include "sqlconvert/mysql/node.h"

namespace bench {

struct CorpusStatement {
  std::string source;  // the statement's text
  sqlconvert::mysql::NodeKind kind;
};

// ../shared/corpora/mysql beside the repository.
std::filesystem::path defaultCorpusDir();

// Every statement of the .sql files in `dir` (by file name) that the MySQL
// parser cuts to a tree, in order; statements it rejects are left out.
std::vector<CorpusStatement> readCorpus(const std::filesystem::path& dir);

}  // namespace bench
