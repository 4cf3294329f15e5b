// mysql2dm: translates MySQL-dialect SQL (a query, a schema, a whole dump)
// into a DM SQL script.
//
// Every statement is accounted for: translated; passed through as written
// after a comment saying so (a kind DM has no translation for); skipped (a
// MySQL client-session setting such as USE or SET NAMES); or failed, which
// is reported with its line number while the rest of the file goes on. A
// summary of the four counts goes to standard error. See usage() for the
// options. Exit status 0 when nothing failed, 1 otherwise, 2 on a malformed
// command line.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "cli/secret_mask.h"
#include "dm/config/dsn.h"
#include "drivers/mysql/dsn.h"
#include "sqlconvert/convertor/dm.h"
#include "sqlconvert/convertor/format_special_sql.h"
#include "sqlconvert/convertor/key_file.h"
#include "sqlconvert/convertor2/converter.h"
#include "sqlconvert/mysql/parse_error.h"
#include "sqldb/text_escape.h"

namespace {

namespace conv = sqlconvert::convertor;

// An empty path or "-" reads all of standard input. A file is read in binary, so CR bytes pass
// through unchanged. nullopt is returned only when the file cannot be opened.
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

constexpr const char* kUsage =
    "usage: mysql2dm [options] [FILE]\n"
    "\n"
    "Translates the MySQL statements of FILE (standard input when absent or \"-\") into a DM\n"
    "script on standard output; every statement ends with \";\" and every block with a \"/\"\n"
    "line, so dmsql and DM's own tools run the script as it stands. Warnings, failures (with\n"
    "their line numbers) and a summary go to standard error; a failed statement does not stop\n"
    "the ones after it. A statement kind DM has no translation for is written as it stands\n"
    "after a \"-- not translated\" comment; MySQL session settings (USE, SET NAMES, LOCK\n"
    "TABLES ...) are skipped. Exit status: 0 when no statement failed, 1 otherwise, 2 on a\n"
    "malformed command line.\n"
    "\n"
    "options:\n"
    "  --keys FILE            answer the key lookups of upserts (INSERT ... ON DUPLICATE KEY\n"
    "                         UPDATE, INSERT IGNORE) from FILE: lines \"table<TAB>primary|unique\n"
    "                         <TAB>COL1,COL2\", as the DM catalog names them\n"
    "                           mysql2dm --keys keys.tsv upserts.sql\n"
    "  --foreign-keys MODE    \"index\" (the default) turns each FOREIGN KEY into a plain index\n"
    "                         and names it, with its lost ON DELETE / ON UPDATE action, on\n"
    "                         standard error; \"keep\" writes DM foreign keys with their actions\n"
    "                         at the end of the script, after every table exists\n"
    "                           mysql2dm --foreign-keys keep schema.sql > schema.dm.sql\n"
    "  --strict               a statement that would be passed through untranslated fails\n"
    "                           mysql2dm --strict migration.sql\n"
    "  --fallback             a statement the translator refuses goes the way a prepared\n"
    "                         statement's text goes in the driver: the textual patches, else\n"
    "                         the fallback translator (ALTER TABLE types and names, CREATE\n"
    "                         INDEX, INSERT ... SELECT upserts)\n"
    "                           mysql2dm --fallback legacy.sql\n"
    "  --version              the version of this program\n"
    "  -h, --help             this text\n";

// Help that was asked for goes to standard output with status 0; on a malformed command line the
// same text goes to standard error and the given status is returned.
int usage(int status) {
  (status == 0 ? std::cout : std::cerr) << kUsage;
  return status;
}

std::string escaped(std::string_view text) {
  // Control characters in messages are escaped but line feeds are kept, so a message over several
  // lines still prints as several lines.
  return sqldb::escape_controls(text, sqldb::LineFeeds::keep);
}

// The text with its last statement terminated: ";" unless the last line
// that is not a comment already ends in ";" or is a block's "/".
std::string terminated(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Walks lines back from the end of the trimmed text until one is neither blank nor a "--"
  // comment; that line decides. "SELECT 1" becomes "SELECT 1;", while "END;" and a block closed by
  // "/" come back unchanged.
  size_t end = text.size();
  for (;;) {
    // The guard keeps end - 1 from wrapping when end is 0; start becomes the byte after the
    // previous line feed, or 0 on the first line.
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    // CR and blanks at the end of the line were just dropped, so "END; \r" still counts as ending
    // in ";".
    if (!line.empty() && !line.starts_with("--")) {
      if (line.back() == ';' || line == "/") return text;
      break;
    }
    // Stops once the first line has been looked at, so a text made only of comments and blank
    // lines falls through to the append.
    if (start == 0) break;
    end = start - 1;
  }
  // Text that is empty after trimming stays empty, so no lone ";" is written.
  if (text.empty()) return text;
  return text + ";";
}

// Stored programs hold inner ";": DM reads the block to a "/" line.
bool isBlock(const conv::StatementResult& r) {
  // Decided from the prefix of r.reason, the same text printed in the "-- not translated" comment,
  // since that is all a passed-through result carries about its kind.
  for (const char* kind :
       {"CREATE PROCEDURE", "CREATE FUNCTION", "CREATE TRIGGER", "CREATE EVENT", "BEGIN"}) {
    if (r.reason.starts_with(kind)) return true;
  }
  return false;
}

// The settings gathered from the command line; all are off or empty unless their option is given.
struct Options {
  std::string keys_path;
  std::string input_path;
  bool fallback = false;
  bool strict = false;
  bool keep_foreign_keys = false;
};

// The fallback path of the driver's prepare for one refused statement.
std::optional<std::string> fallback(const std::string& source, const conv::KeyFile& keys) {
  // Textual patches come first: when formatSpecialSQL changes the text, that text is the answer
  // and the convertor2 translator never runs.
  auto patched = conv::formatSpecialSQL(source);
  if (patched.changed) return std::move(patched.text);
  sqlconvert::convertor2::Converter converter;
  // Upsert translations look their keys up in the key file, so they can be answered only when
  // --keys supplied them.
  converter.primaryKeyFunc = keys.primary();
  converter.uniqueKeyFunc = keys.unique();
  auto texts = converter.Convert(source);
  // No output, or a single text equal to the source, counts as a refusal, so the caller still
  // counts the statement as failed.
  if (!texts || texts->empty() || (texts->size() == 1 && texts->front() == source))
    return std::nullopt;
  std::string joined;
  // Each text is terminated on its own and the texts are joined by line feeds, with none before
  // the first.
  for (const auto& t : *texts) joined += (joined.empty() ? "" : "\n") + terminated(t);
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  // A DSN typed where a file name belongs is quoted back without its password.
  cli::add_secret_mask(dm::config::maskDSN);
  cli::add_secret_mask(drivers::mysql::mask_dsn);
  Options opt;
  // --keys FILE and --keys=FILE are both accepted; a flag that needs a value but ends the command
  // line gives status 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keys" || a == "-keys") {
      if (i + 1 >= argc) return usage(2);
      opt.keys_path = argv[++i];
    } else if (a.starts_with("--keys=")) {
      // 7 is the length of "--keys=", so "--keys=k.tsv" leaves "k.tsv".
      opt.keys_path = a.substr(7);
    } else if (a == "--foreign-keys" || a.starts_with("--foreign-keys=")) {
      std::string mode;
      if (a == "--foreign-keys") {
        if (i + 1 >= argc) return usage(2);
        mode = argv[++i];
      } else {
        // 15 is the length of "--foreign-keys=", so "--foreign-keys=keep" leaves "keep".
        mode = a.substr(15);
      }
      // Any mode other than the two named, an empty one included, is a malformed command line.
      if (mode != "keep" && mode != "index") return usage(2);
      opt.keep_foreign_keys = mode == "keep";
    } else if (a == "--fallback") {
      opt.fallback = true;
    } else if (a == "--strict") {
      opt.strict = true;
    } else if (a == "-h" || a == "--help") {
      return usage(0);
    } else if (a == "--version" || a == "-version") {
      std::cout << "mysql2dm " << ROWTALLY_VERSION << "\n";
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage(2);
    } else if (opt.input_path.empty()) {
      opt.input_path = a;
    } else {
      return usage(2);
    }
  }
  conv::KeyFile keys;
  // The key file is read and parsed before the input, so a bad key file exits with status 1 before
  // anything reaches standard output.
  if (!opt.keys_path.empty()) {
    auto text = read_all(opt.keys_path);
    if (!text) {
      std::cerr << "mysql2dm: cannot read " << cli::quote_argument(opt.keys_path) << "\n";
      return 1;
    }
    auto parsed = conv::KeyFile::parse(*text);
    if (!parsed) {
      std::cerr << "mysql2dm: " << escaped(parsed.error().text()) << "\n";
      return 1;
    }
    keys = std::move(*parsed);
  }
  auto sql = read_all(opt.input_path);
  if (!sql) {
    std::cerr << "mysql2dm: cannot read " << cli::quote_argument(opt.input_path) << "\n";
    return 1;
  }
  // The translator gets the key file's primary and unique lookups, so the same keys serve both it
  // and the fallback.
  conv::DM dm(*sql, keys.primaryIn(), keys.uniqueIn());
  conv::TranslateOptions options;
  options.keepForeignKeys = opt.keep_foreign_keys;
  dm.setOptions(options);

  size_t translated = 0, passed = 0, skipped = 0, failed = 0;
  // Deferred texts (with --foreign-keys keep, the foreign keys) are gathered and written after
  // every statement, so they run once all tables exist.
  std::string deferred;
  auto report = [](uint32_t line, std::string_view what, std::string_view text) {
    std::cerr << "mysql2dm: line " << line << ": " << what << escaped(text) << "\n";
  };
  for (auto& r : dm.ExecEach()) {
    // A statement's warnings are reported before its outcome, each tagged with the statement's
    // line.
    for (const auto& w : r.warnings) report(r.line, "warning: ", w);
    switch (r.outcome) {
      case conv::Outcome::translated:
        ++translated;
        std::cout << terminated(r.text) << "\n";
        if (!r.deferred.empty()) deferred += r.deferred + "\n";
        break;
      case conv::Outcome::passed_through:
        // Under --strict a pass-through is counted as failed and nothing for it goes to standard
        // output.
        if (opt.strict) {
          ++failed;
          report(r.line, "not translated: ", r.reason);
          break;
        }
        ++passed;
        report(r.line, "passed through as written: ", r.reason);
        std::cout << "-- not translated (" << r.reason << "): passed through as written\n"
                  << terminated(r.text) << (isBlock(r) ? "\n/" : "") << "\n";
        break;
      case conv::Outcome::skipped:
        ++skipped;
        report(r.line, "skipped: ", r.reason);
        break;
      case conv::Outcome::failed:
        // The fallback is tried only for a refusal that is not a parse error and only when the
        // source text is known; otherwise the statement counts as failed.
        if (opt.fallback && !r.source.empty() && r.error &&
            r.error->as<sqlconvert::mysql::ParseErrorInfo>() == nullptr) {
          if (auto text = fallback(r.source, keys)) {
            ++translated;
            // A fallback success is counted as translated and reported as such, so the summary
            // still adds up to one outcome per statement.
            report(r.line, "translated by the fallback: ", r.reason);
            std::cout << *text << "\n";
            break;
          }
        }
        ++failed;
        report(r.line, "", r.reason);
        break;
    }
  }
  // Deferred text is written once, after the last statement's output.
  if (!deferred.empty()) std::cout << deferred;
  std::cerr << "mysql2dm: " << translated << " translated, " << passed
            << " passed through as written, " << skipped << " skipped, " << failed << " failed\n";
  // The skipped and passed-through counts do not affect the status; only failures give 1.
  return failed == 0 ? 0 : 1;
}
