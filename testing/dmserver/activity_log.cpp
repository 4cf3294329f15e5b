/*
 * Writes dmsim's activity log. Each event method returns at once when the log is off; otherwise it
 * builds one line with any outside text passed through escape_control and hands it to write.
 */
#include "activity_log.h"

#include <fmt/core.h>

#include "cli/logger.h"

namespace dmserver {

ActivityLog::ActivityLog(bool on, std::ostream& out) : on_(on), out_(out) {}

void ActivityLog::connected(std::uint64_t session, std::string_view peer) {
  if (on_) write(session, "connected from " + escape_control(peer));
}

void ActivityLog::logged_in(std::uint64_t session, std::string_view user) {
  if (on_) write(session, "login " + escape_control(user) + " ok");
}

void ActivityLog::login_refused(std::uint64_t session, std::string_view user, std::int32_t code,
                                std::string_view why) {
  if (!on_) return;
  // An empty user is left out, giving "login refused: <code> <why>".
  std::string who = user.empty() ? std::string() : " " + escape_control(user);
  write(session, fmt::format("login{} refused: {} {}", who, code, escape_control(why)));
}

void ActivityLog::request_failed(std::uint64_t session, std::int16_t command, std::int32_t code,
                                 std::string_view why) {
  if (on_)
    write(session, fmt::format("command {} failed: {} {}", command, code, escape_control(why)));
}

void ActivityLog::disconnected(std::uint64_t session) {
  if (on_) write(session, "disconnected");
}

void ActivityLog::write(std::uint64_t session, std::string_view event) {
  // The line is built before taking the lock, then written in one insertion and flushed under it.
  // This keeps lines from different sessions from interleaving, and each line shows at once.
  std::string line = fmt::format("{}session {}: {}\n", cli::log_prefix(), session, event);
  std::lock_guard lock(mu_);
  out_ << line;
  out_.flush();
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080..U+009F, in UTF-8 0xC2 followed by 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{:04x}", next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        // Remaining C0 controls and DEL become \xHH, so 0x1B gives \x1b.
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace dmserver
