// Every statement of the real-world corpora is read without crash or hang;
// statements outside the grammar come back by kind with their source text.
// The per-file figures are printed and must not fall below
// corpus_baseline.txt: a statement that parsed once must keep parsing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"

namespace sqlconvert {
namespace {

struct Baseline {
  size_t statements = 0;
  size_t trees = 0;
  size_t translated = 0;
  std::set<size_t> may_fail;
};

std::map<std::string, Baseline> load_baseline() {
  std::ifstream in(SQLCONVERT_TEST_DATA "/corpus_baseline.txt");
  std::map<std::string, Baseline> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string file, fails;
    Baseline b;
    ss >> file >> b.statements >> b.trees >> b.translated >> fails;
    if (fails != "-") {
      std::istringstream fs(fails);
      std::string n;
      while (std::getline(fs, n, ',')) b.may_fail.insert(std::stoul(n));
    }
    out[file] = b;
  }
  return out;
}

TEST(Corpus, EveryStatementParsesOrIsKeptByKind) {
  const std::filesystem::path dir = SQLCONVERT_CORPUS_DIR;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpora at " << dir;
  auto baseline = load_baseline();
  ASSERT_FALSE(baseline.empty());
  auto no_keys = [](const std::string&) -> sqldb::Result<std::vector<std::string>> {
    return std::vector<std::string>{};
  };
  for (const auto& [file, base] : baseline) {
    SCOPED_TRACE(file);
    std::ifstream in(dir / file, std::ios::binary);
    ASSERT_TRUE(in) << "missing corpus file";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    mysql::Parser parser(text);
    size_t ordinal = 0, trees = 0, kept = 0, failed = 0, translated = 0;
    for (;;) {
      auto r = parser.next();
      ++ordinal;
      if (!r) {
        ++failed;
        const auto* pos = r.error().as<mysql::ParseErrorInfo>();
        ASSERT_NE(pos, nullptr) << "a syntax error names its position";
        EXPECT_TRUE(base.may_fail.contains(ordinal))
            << "statement " << ordinal << " stopped parsing: " << r.error().text();
        continue;
      }
      if (!*r) break;
      const mysql::Statement& s = **r;
      EXPECT_FALSE(s.source.empty());
      if (s.kind == mysql::NodeKind::other) {
        ++kept;
      } else {
        ++trees;
        // the printed form reads back to the same tree
        std::string once = mysql::print(s, mysql::mysql_settings());
        auto again = mysql::parse_all(once);
        ASSERT_TRUE(again) << again.error().text() << "\n" << once.substr(0, 300);
        ASSERT_EQ(again->size(), 1u);
        EXPECT_EQ(mysql::print(*again->front(), mysql::mysql_settings()), once);
        convertor::DM dm(s.source, no_keys, no_keys);
        if (dm.Exec()) ++translated;
      }
    }
    --ordinal;  // the end of input is not a statement
    std::cout << file << ": " << ordinal << " statements, " << trees << " parsed to a tree, "
              << kept << " kept by kind, " << failed << " syntax errors, " << translated
              << " of the trees translated\n";
    EXPECT_EQ(ordinal, base.statements);
    EXPECT_GE(trees, base.trees);
    EXPECT_GE(translated, base.translated);
  }
}

}  // namespace
}  // namespace sqlconvert
