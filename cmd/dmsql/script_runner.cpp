/*
 * Runs statements on one connection through Runner, which holds the connection, context, settings
 * and both streams for a whole run. Each statement is routed by its leading keyword: query writes
 * every result set, run_block prepares a call or block and writes whatever sets it yields, and
 * exec only counts affected rows. run_script drives Runner in order, flushes out after each
 * statement and reports a failure with statement_location. Close and release errors are returned
 * only when nothing failed before them, so the first error is the one reported.
 */
#include "dmsql/script_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dmsql/batch_format.h"
#include "dmsql/error_text.h"
#include "dmsql/statement_kind.h"
#include "sqldb/text_escape.h"

namespace dmsql {

namespace {

class Runner {
 public:
  Runner(sqldb::driver::Conn& conn, const sqldb::Context& ctx, const RunSettings& settings,
         std::FILE* out, std::FILE* err)
      : conn_(conn), ctx_(ctx), settings_(settings), out_(out), err_(err) {}

  sqldb::Result<void> run(std::string_view statement) {
    // returns_rows is checked first; a text that neither test claims runs as a plain execution and
    // writes no rows.
    if (returns_rows(statement)) return query(statement);
    return may_return_rows(statement) ? run_block(statement) : exec(statement);
  }

  void report(const sqldb::Error& error, std::string_view statement, std::size_t number) {
    std::fflush(out_);
    std::string where;
    if (!settings_.script.empty()) where = statement_location(settings_.script, statement, number);
    print_error(err_, where + error_text(error, settings_.verbose));
  }

 private:
  sqldb::Result<void> query(std::string_view statement) {
    SQLDB_ASSIGN_OR_RETURN(auto rows, conn_.query(ctx_, statement, {}));
    // The rows are closed even after a failed write; the write error wins, otherwise the close
    // result is returned.
    auto written = write_result_sets(*rows);
    auto closed = rows->close();
    SQLDB_RETURN_IF_ERROR(written);
    return closed;
  }

  // A call or block: its result sets when it yields any.
  sqldb::Result<void> run_block(std::string_view statement) {
    SQLDB_ASSIGN_OR_RETURN(auto stmt, conn_.prepare(ctx_, statement));
    auto rows = stmt->query(ctx_, {});
    sqldb::Result<void> written = sqldb::ok();
    if (!rows) {
      written = sqldb::fail(rows.error());
    } else {
      // A call or block that yields nothing answers no columns, so nothing is written: not even a
      // header line.
      if (!(*rows)->columns().empty()) written = write_result_sets(**rows);
      auto closed = (*rows)->close();
      // A successful write is replaced by the close result, but a failed write or a failed query
      // keeps its own error.
      if (written) written = closed;
    }
    // The prepared statement is released on every path once prepare succeeded; its error surfaces
    // only when the query, write and close all succeeded.
    auto released = stmt->close();
    SQLDB_RETURN_IF_ERROR(written);
    return released;
  }

  sqldb::Result<void> write_result_sets(sqldb::driver::Rows& rows) {
    while (true) {
      // Each result set starts with its header line, followed by one line per row; line_ and row_
      // are members and so stay with the Runner from set to set.
      format_header(line_, rows.columns());
      write_line();
      while (true) {
        auto next = rows.next(row_);
        if (!next) {
          // end_of_rows from next ends this set and is not a failure; any other error stops
          // writing and is returned.
          if (next.error().is(sqldb::Marker::end_of_rows)) break;
          return next;
        }
        format_row(line_, row_);
        write_line();
      }
      if (!rows.has_next_result_set()) return sqldb::ok();
      auto moved = rows.next_result_set();
      if (!moved) {
        // end_of_rows while moving to the next set means there is none, so the write still
        // succeeds.
        if (moved.error().is(sqldb::Marker::end_of_rows)) return sqldb::ok();
        return moved;
      }
    }
  }

  sqldb::Result<void> exec(std::string_view statement) {
    SQLDB_ASSIGN_OR_RETURN(auto result, conn_.exec(ctx_, statement, {}));
    if (settings_.verbose) {
      std::fflush(out_);
      fmt::print(err_, "{} {} affected\n", result.rows_affected,
                 result.rows_affected == 1 ? "row" : "rows");
    }
    return sqldb::ok();
  }

  void write_line() { std::fwrite(line_.data(), 1, line_.size(), out_); }

  sqldb::driver::Conn& conn_;
  const sqldb::Context& ctx_;
  const RunSettings& settings_;
  std::FILE* out_;
  std::FILE* err_;
  std::string line_;
  std::vector<sqldb::Value> row_;
};

}  // namespace

std::string statement_location(std::string_view script, std::string_view statement,
                               std::size_t number) {
  std::size_t line = 1;
  if (statement.data() >= script.data() && statement.data() <= script.data() + script.size()) {
    const auto offset = static_cast<std::size_t>(statement.data() - script.data());
    line += static_cast<std::size_t>(std::count(script.begin(), script.begin() + offset, '\n'));
  }
  // A statement over several lines reads as one: each run of white space
  // becomes one blank.
  std::string flat;
  // Leading white space adds nothing because flat is still empty, and a run such as "*\n  FROM"
  // becomes "* FROM"; trailing white space leaves one trailing blank.
  for (char c : statement) {
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!space) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      flat += ' ';
    }
  }
  constexpr std::size_t kShown = 60;
  const bool cut = flat.size() > kShown;
  if (cut) {
    std::size_t end = kShown;
    // Never in the middle of a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(flat[end]) & 0xC0) == 0x80) --end;
    flat.resize(end);
  }
  // Control characters in the text, line feeds included, are escaped so the location stays on one
  // line.
  return fmt::format("at line {} (statement {}: {}{}): ", line, number,
                     sqldb::escape_controls(flat, sqldb::LineFeeds::escape), cut ? "..." : "");
}

bool run_script(sqldb::driver::Conn& conn, const sqldb::Context& ctx,
                std::span<const std::string_view> statements, const RunSettings& settings,
                std::FILE* out, std::FILE* err) {
  Runner runner(conn, ctx, settings, out, err);
  bool all_ran = true;
  // i + 1 gives statement numbers counted from 1, as statement_location prints them.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    auto ran = runner.run(statements[i]);
    // A statement's rows are out before the next statement starts, which
    // may run long.
    std::fflush(out);
    if (ran) continue;
    all_ran = false;
    runner.report(ran.error(), statements[i], i + 1);
    // With force the loop goes on to the next statement, but a connection that is no longer valid
    // stops it anyway.
    if (!settings.force || !conn.is_valid()) break;
  }
  std::fflush(out);
  return all_ran;
}

}  // namespace dmsql
