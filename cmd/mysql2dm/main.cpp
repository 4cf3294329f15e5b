// mysql2dm: translates MySQL-dialect SQL into DM SQL.
//
//   mysql2dm [--keys FILE] [--fallback] [FILE]
//
// Reads FILE (standard input when absent or "-"), writes the translation to
// standard output. Upserts look their keys up in the key file. With
// --fallback a text the translator refuses goes the way a prepared
// statement's text goes: the textual patches, else the fallback translator
// (ALTER TABLE, CREATE INDEX, INSERT ... SELECT upserts), one text per line. Exit status 0 on
// success, 1 when the text cannot be translated (the parser's positioned error goes to standard
// error), 2 on a malformed command line.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "cli/secret_mask.h"
#include "sqldb/text_escape.h"
#include "dm/config/dsn.h"
#include "drivers/mysql/dsn.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/format_special_sql.h"
#include "sqlconvert/convertor/key_file.h"
#include "sqlconvert/convertor2/converter.h"

namespace {

std::optional<std::string> read_all(const std::string& path) {
  if (path.empty() || path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr const char* kUsage = "usage: mysql2dm [--keys FILE] [--fallback] [--version] [FILE]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A DSN typed where a file name belongs is quoted back without its password.
  cli::add_secret_mask(dm::config::maskDSN);
  cli::add_secret_mask(drivers::mysql::mask_dsn);
  std::string keys_path;
  std::string input_path;
  bool fallback = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keys" || a == "-keys") {
      if (i + 1 >= argc) return usage();
      keys_path = argv[++i];
    } else if (a.starts_with("--keys=")) {
      keys_path = a.substr(7);
    } else if (a == "--fallback") {
      fallback = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version" || a == "-version") {
      std::cout << "mysql2dm " << ROWTALLY_VERSION << "\n";
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage();
    } else if (input_path.empty()) {
      input_path = a;
    } else {
      return usage();
    }
  }
  sqlconvert::convertor::KeyFile keys;
  if (!keys_path.empty()) {
    auto text = read_all(keys_path);
    if (!text) {
      std::cerr << "mysql2dm: cannot read " << cli::quote_argument(keys_path) << "\n";
      return 1;
    }
    auto parsed = sqlconvert::convertor::KeyFile::parse(*text);
    if (!parsed) {
      std::cerr << "mysql2dm: "
                << sqldb::escape_controls(parsed.error().text(), sqldb::LineFeeds::keep) << "\n";
      return 1;
    }
    keys = std::move(*parsed);
  }
  auto sql = read_all(input_path);
  if (!sql) {
    std::cerr << "mysql2dm: cannot read " << cli::quote_argument(input_path) << "\n";
    return 1;
  }
  sqlconvert::convertor::DM dm(*sql, keys.primaryIn(), keys.uniqueIn());
  auto out = dm.Exec();
  if (!out && fallback) {
    auto patched = sqlconvert::convertor::formatSpecialSQL(*sql);
    if (patched.changed) {
      out = std::move(patched.text);
    } else {
      sqlconvert::convertor2::Converter conv;
      conv.primaryKeyFunc = keys.primary();
      conv.uniqueKeyFunc = keys.unique();
      auto texts = conv.Convert(*sql);
      if (texts) {
        std::string joined;
        for (const auto& t : *texts) joined += (joined.empty() ? "" : "\n") + t;
        out = std::move(joined);
      }
    }
  }
  if (!out) {
    std::cerr << "mysql2dm: " << sqldb::escape_controls(out.error().text(), sqldb::LineFeeds::keep)
              << "\n";
    return 1;
  }
  std::cout << *out;
  if (!out->empty() && out->back() != '\n') std::cout << '\n';
  return 0;
}
