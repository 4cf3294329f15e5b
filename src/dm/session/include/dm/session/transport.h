#pragma once
// Transport: the byte stream one DM session travels on.
//
// The session code never touches a socket directly: Access and the server
// side read and write frames through this interface, so a TCP socket, a TLS
// layer, an in-memory pipe (tests) or a scripted byte source (fuzzing) can
// carry a session.
//
// Threading: one caller reads and writes at a time. close() is the one call
// that may come from another thread; it must make a read or write that is
// blocked on the transport fail promptly, and every later call fail.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sqldb/result.h"

namespace dm::session {

// Where the client certificate for a TLS session comes from.
struct TlsOptions {
  std::string cert_path;  // PEM certificate; empty with key_path empty: derive from DM_HOME
  std::string key_path;   // PEM private key
  std::string user;       // names the certificate directory when the paths are derived
  std::string ca_file;    // PEM trusted roots; empty: the system's roots
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads between 1 and out.size() bytes; 0 means the peer ended the stream.
  // The error text is the platform's (the frame layer adds the DM error).
  virtual sqldb::Result<std::size_t> read_some(std::span<std::uint8_t> out) = 0;

  // Writes every byte of `data`.
  virtual sqldb::Result<void> write_all(std::span<const std::uint8_t> data) = 0;

  // Closes the transport once; safe from any thread, later calls do nothing.
  virtual sqldb::Result<void> close() = 0;

  // Later reads and writes fail once `deadline` has passed (nullopt: no
  // bound). A transport without a clock of its own ignores it.
  virtual void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

  // Runs a TLS client handshake over this transport. keep: every later read
  // and write goes through TLS; otherwise the TLS layer is dropped after the
  // handshake and traffic continues in the clear.
  virtual sqldb::Result<void> start_tls(const TlsOptions& options, bool keep);
};

}  // namespace dm::session
