#pragma once
// The operator's account of what dmsim does (switched on by -v): one line
// per connection, login, failed request and disconnect, written whole to a
// stream (standard error for dmsim). Each line begins with the local date
// and time as the process log writes them, then "session N: ".
//
// Passwords and the values bound to statements never reach it. Every text
// that comes from a peer or the store (user names, messages) is written with
// its control characters escaped, so a line stays one line and a terminal
// shows no hidden text.
//
// Thread-safe: sessions log from their own threads. When off, every call
// returns at once.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace dmserver {

class ActivityLog {
 public:
  // `out` must outlive the log.
  ActivityLog(bool on, std::ostream& out);

  bool on() const { return on_; }

  void connected(std::uint64_t session, std::string_view peer);
  void logged_in(std::uint64_t session, std::string_view user);
  // `user` is empty when the request was unreadable.
  void login_refused(std::uint64_t session, std::string_view user, std::int32_t code,
                     std::string_view why);
  void request_failed(std::uint64_t session, std::int16_t command, std::int32_t code,
                      std::string_view why);
  void disconnected(std::uint64_t session);

 private:
  void write(std::uint64_t session, std::string_view event);

  bool on_;
  std::mutex mu_;
  std::ostream& out_;  // guarded by mu_
};

// `text` with C0 and C1 control characters, DEL and backslashes written as
// escapes ("\n", "\t", "\r", "\\", "\xHH", "\u0085"); everything else,
// including other UTF-8, as it is.
std::string escape_control(std::string_view text);

}  // namespace dmserver
