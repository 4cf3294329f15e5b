/*
 * run turns flags into Options and takes the script either from -e or from all of `in`. It splits
 * the script into statements before connecting, so a malformed script fails without touching a
 * server. Then it opens one connection through the "dm" driver, runs every statement on it, closes
 * the connection and the connector, and returns an exit status. The context, with a deadline when
 * the timeout is positive, and the InterruptWatch exist before the connector. That way an
 * interrupt cancels connecting as well as the statements.
 */
#include "dmsql/app.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/secret_mask.h"
#include "dm/config/dsn.h"
#include "dmsql/error_text.h"
#include "dmsql/interrupt.h"
#include "dmsql/options.h"
#include "dmsql/script_runner.h"
#include "dmsql/statement_splitter.h"
#include "sqldb/driver.h"

#ifndef ROWTALLY_DEFAULT_DM_DSN
#error "ROWTALLY_DEFAULT_DM_DSN must come from the build settings"
#endif
#ifndef ROWTALLY_VERSION
#error "ROWTALLY_VERSION must come from the build settings"
#endif

namespace dmsql {

namespace {

// A non-empty DM_DSN wins. An empty or unset one falls back to the build-time default.
std::string default_dsn() {
  const char* v = std::getenv("DM_DSN");
  if (v != nullptr && *v != '\0') return v;
  return ROWTALLY_DEFAULT_DM_DSN;
}

// Reading stops at the first short read, which is either end of input or an error. ferror tells
// the two apart.
bool read_all(std::FILE* in, std::string& text) {
  char chunk[65536];
  while (true) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    text.append(chunk, n);
    if (n < sizeof chunk) return !std::ferror(in);
  }
}

int fail(std::FILE* err, const std::string& message) {
  print_error(err, message);
  return 1;
}

}  // namespace

int run(cli::FlagSet& flags, int argc, const char* const* argv, std::FILE* in, std::FILE* out,
        std::FILE* err) {
  Options opts(default_dsn());
  define_options(flags, opts);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = flags.parse(args);
  if (!parsed) {
    fmt::print(err, "{}\n{}", parsed.error().text(), flags.usage());
    return 2;
  }
  // Asked for, help and the version are the output: standard output.
  if (*parsed == cli::ParseOutcome::help) {
    fmt::print(out, "{}", flags.usage());
    return 0;
  }
  if (*opts.version) {
    fmt::print(out, "dmsql {}\n", ROWTALLY_VERSION);
    return 0;
  }
  // Positional arguments are not accepted. The script comes only from -e or standard input.
  if (!flags.args().empty()) {
    fmt::print(err, "unexpected argument: {}\n{}", cli::quote_argument(flags.args().front()),
               flags.usage());
    return 2;
  }

  std::string script;
  // With -e set, standard input is never read.
  if (flags.is_set("e")) {
    script = *opts.execute;
  } else if (!read_all(in, script)) {
    return fail(err, fmt::format("reading standard input: {}", std::strerror(errno)));
  }
  auto statements = split_statements(script);
  if (!statements) return fail(err, statements.error().text());

  auto driver = sqldb::driver::find_driver("dm");
  if (!driver) return fail(err, "the DM driver is not registered");
  const std::string& dsn = opts.dm_dsn.value();
  // A zero or negative timeout means no deadline; the context can then end only through cancel.
  auto [ctx, cancel] = *opts.timeout > std::chrono::nanoseconds::zero()
                           ? sqldb::Context::background().with_timeout(*opts.timeout)
                           : sqldb::Context::background().with_cancel();
  // From here on an interrupt cancels what runs; the driver's threads are
  // made after this point, so none of them takes the signal.
  InterruptWatch interrupts(cancel, err);
  auto connector = driver->open_connector(dsn);
  if (!connector) return fail(err, error_text(connector.error(), *opts.verbose));
  auto conn = (*connector)->connect(ctx);
  if (!conn) {
    (*connector)->close();
    // The interrupt is checked before the error is printed, so an interrupted connect exits with
    // the interrupt status and prints no error message.
    if (interrupts.interrupted()) return kInterruptedStatus;
    return fail(err, fmt::format("connecting to {}: {}", dm::config::maskDSN(dsn),
                                 error_text(conn.error(), *opts.verbose)));
  }

  RunSettings settings{.force = opts.forced(), .verbose = *opts.verbose, .script = script};
  const bool all_ran = run_script(**conn, ctx, *statements, settings, out, err);
  (void)(*conn)->close();
  (*connector)->close();
  cancel();
  if (interrupts.interrupted()) return kInterruptedStatus;
  // Checking ferror catches a failed write anywhere in the results. Without it, a full disk or
  // closed pipe would still exit 0.
  if (std::ferror(out)) return fail(err, "writing standard output failed");
  return all_ran ? 0 : 1;
}

}  // namespace dmsql
