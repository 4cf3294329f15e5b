// mysql2dm: translates MySQL-dialect SQL into DM SQL.
//
//   mysql2dm [--keys FILE] [FILE]
//
// Reads FILE (standard input when absent or "-"), writes the translation to
// standard output. Exit status 0 on success, 1 when the text cannot be
// translated (the parser's positioned error goes to standard error), 2 on a
// malformed command line.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/key_file.h"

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

int usage() {
  std::cerr << "usage: mysql2dm [--keys FILE] [FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keys_path;
  std::string input_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keys" || a == "-keys") {
      if (i + 1 >= argc) return usage();
      keys_path = argv[++i];
    } else if (a.starts_with("--keys=")) {
      keys_path = a.substr(7);
    } else if (a == "-h" || a == "--help") {
      usage();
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
      std::cerr << "mysql2dm: cannot read " << keys_path << "\n";
      return 1;
    }
    auto parsed = sqlconvert::convertor::KeyFile::parse(*text);
    if (!parsed) {
      std::cerr << "mysql2dm: " << parsed.error().text() << "\n";
      return 1;
    }
    keys = std::move(*parsed);
  }
  auto sql = read_all(input_path);
  if (!sql) {
    std::cerr << "mysql2dm: cannot read " << input_path << "\n";
    return 1;
  }
  sqlconvert::convertor::DM dm(*sql, keys.primary(), keys.unique());
  auto out = dm.Exec();
  if (!out) {
    std::cerr << "mysql2dm: " << out.error().text() << "\n";
    return 1;
  }
  std::cout << *out;
  if (!out->empty() && out->back() != '\n') std::cout << '\n';
  return 0;
}
