/*
 * Decides whether a word is reserved in the MySQL dialect by lowering its ASCII letters into a
 * fixed stack buffer and binary-searching a sorted constant table. Words outside that table,
 * including keywords added by later MySQL versions, are treated as ordinary names.
 */
#include "sqlconvert/mysql/reserved_words.h"

#include <algorithm>
#include <array>
#include <string>

namespace sqlconvert::mysql {

namespace {

// Sorted, lower case. The MySQL 5.7 set; words that later versions added
// (RANK, SYSTEM, ROWS, ...) stay usable as names because real schemas use them.
constexpr std::array<std::string_view, 235> kReserved = {
    "accessible", "add", "all", "alter", "analyze", "and", "as", "asc", "asensitive", "before",
    "between", "bigint", "binary", "blob", "both", "by", "call", "cascade", "case", "change",
    "char", "character", "check", "collate", "column", "condition", "constraint", "continue",
    "convert", "create", "cross", "current_date", "current_time", "current_timestamp",
    "current_user", "cursor", "database", "databases", "day_hour", "day_microsecond",
    "day_minute", "day_second", "dec", "decimal", "declare", "default", "delayed", "delete",
    "desc", "describe", "deterministic", "distinct", "distinctrow", "div", "double", "drop",
    "dual", "each", "else", "elseif", "enclosed", "escaped", "exists", "exit", "explain", "false",
    "fetch", "float", "float4", "float8", "for", "force", "foreign", "from", "fulltext",
    "generated", "get", "grant", "group", "having", "high_priority", "hour_microsecond",
    "hour_minute", "hour_second", "if", "ignore", "in", "index", "infile", "inner", "inout",
    "insensitive", "insert", "int", "int1", "int2", "int3", "int4", "int8", "integer", "interval",
    "into", "io_after_gtids", "io_before_gtids", "is", "iterate", "join", "key", "keys", "kill",
    "leading", "leave", "left", "like", "limit", "linear", "lines", "load", "localtime",
    "localtimestamp", "lock", "long", "longblob", "longtext", "loop", "low_priority",
    "master_bind", "master_ssl_verify_server_cert", "match", "maxvalue", "mediumblob",
    "mediumint", "mediumtext", "middleint", "minute_microsecond", "minute_second", "mod",
    "modifies", "natural", "no_write_to_binlog", "not", "null", "numeric", "on", "optimize",
    "optimizer_costs", "option", "optionally", "or", "order", "out", "outer", "outfile",
    "partition", "precision", "primary", "procedure", "purge", "range", "read", "read_write",
    "reads", "real", "references", "regexp", "release", "rename", "repeat", "replace", "require",
    "resignal", "restrict", "return", "revoke", "right", "rlike", "schema", "schemas",
    "second_microsecond", "select", "sensitive", "separator", "set", "show", "signal",
    "smallint", "spatial", "specific", "sql", "sql_big_result", "sql_calc_found_rows",
    "sql_small_result", "sqlexception", "sqlstate", "sqlwarning", "ssl", "starting", "stored",
    "straight_join", "table", "terminated", "then", "tinyblob", "tinyint", "tinytext", "to",
    "trailing", "trigger", "true", "undo", "union", "unique", "unlock", "unsigned", "update",
    "usage", "use", "using", "utc_date", "utc_time", "utc_timestamp", "values", "varbinary",
    "varchar", "varcharacter", "varying", "virtual", "when", "where", "while", "with", "write",
    "xor", "year_month", "zerofill",
};

}  // namespace

// Returns true only for an exact, case-insensitive match; "Select" becomes "select" and is found,
// while "selects" is not.
bool is_mysql_reserved(std::string_view word) {
  // The length cap guards the 32-byte buffer; it rejects nothing real, since the longest table
  // entry, "master_ssl_verify_server_cert", has 29 characters. An empty word cannot match.
  if (word.empty() || word.size() > 32) return false;
  char buf[32];
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    // Only ASCII 'A'..'Z' are folded; other bytes, including UTF-8 sequences, are copied unchanged
    // and so can never match.
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::string_view lower(buf, word.size());
  // binary_search needs kReserved sorted by plain byte comparison, the same order string_view
  // uses, so "_" (0x5F) must sort before letters; an entry added out of order may silently stop
  // matching.
  return std::binary_search(kReserved.begin(), kReserved.end(), lower);
}

}  // namespace sqlconvert::mysql
