// dmsim: a substitute DM database server over SQLite, for tests, benchmarks
// and demos. See kUsage for the command line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "dmserver/cluster.h"
#include "dmserver/activity_log.h"
#include "dmserver/engine.h"
#include "dmserver/parent_watch.h"
#include "dmserver/server.h"
#include "dmserver/server_config.h"

namespace {

// Set only after the listener is up and just before the handlers are installed, so the handler
// sees it non-null.
dmserver::Server* g_server = nullptr;

void on_signal(int) {
  // Closing the listener ends serve(); main then stops the sessions.
  if (g_server != nullptr) std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help and version are scanned for before parsing, so they work even when the rest of the
  // command line is invalid.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(dmserver::kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("dmsim %s\n", ROWTALLY_VERSION);
      return 0;
    }
  }
  // The password may come from the environment; getenv gives null when DMSIM_PASSWORD is unset.
  auto config = dmserver::parse_server_args(args, std::getenv("DMSIM_PASSWORD"));
  if (!config) {
    std::fprintf(stderr, "%s\n%s", config.error().text().c_str(), dmserver::kUsage);
    // Exit status 2 marks a bad command line; every later startup failure exits with 1.
    return 2;
  }
  // Parent watching is only started when a positive parent pid was given.
  if (config->parent_pid > 0) dmserver::watch_parent(config->parent_pid);
  dmserver::Engine engine(config->data_dir);
  if (auto opened = engine.open(); !opened) {
    std::fprintf(stderr, "dmsim: %s\n", opened.error().text.c_str());
    return 1;
  }
  if (!config->statement_log.empty() && !engine.log().open_file(config->statement_log)) {
    std::fprintf(stderr, "dmsim: cannot write statement log %s\n", config->statement_log.c_str());
    return 1;
  }
  // Scripts are loaded in the order given; the first failure stops startup.
  for (const auto& [schema, file] : config->loads) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "dmsim: cannot read %s\n", file.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (auto loaded = engine.load_script(schema, text.str()); !loaded) {
      const dmserver::ScriptError& e = loaded.error();
      // A line of 0 means the failure came before any statement ran, so only the file name is
      // printed.
      std::string where = file + (e.line > 0 ? ":" + std::to_string(e.line) : std::string());
      std::fprintf(stderr, "dmsim: %s: %d %s (loading into schema %s)\n",
                   dmserver::escape_control(where).c_str(), e.code,
                   dmserver::escape_control(e.text).c_str(),
                   dmserver::escape_control(schema).c_str());
      return 1;
    }
  }
  if (!config->cluster_file.empty()) {
    // The hook captures the parsed configuration by reference; it lives in main's frame until
    // serve returns.
    engine.set_prepare_hook([&cfg = *config](sqlite3* db, std::string_view sql) {
      return dmserver::cluster_prepare_hook(cfg, db, sql);
    });
  }
  dmserver::Server server(*config, engine);
  auto address = server.listen();
  if (!address) {
    std::fprintf(stderr, "%s\n", address.error().text().c_str());
    return 1;
  }
  // With SIGPIPE ignored, a write to a client that has gone fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  g_server = &server;
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::printf("listening on %s\n", address->c_str());
  // stdout may be fully buffered when piped, so the address line is flushed for a reader waiting
  // on it.
  std::fflush(stdout);
  server.serve();
  return 0;
}
