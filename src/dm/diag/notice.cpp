/*
 * Reports a writer problem at most once, to the sink or else standard error.
 */
#include "dm/diag/notice.h"

#include <unistd.h>

namespace dm::diag {

void reportToStderr(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    // A failed or zero-byte write ends the report, and the rest of the line is dropped.
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Notice::once(const std::string& line) {
  if (done_.exchange(true, std::memory_order_acq_rel)) return;
  if (sink_) {
    sink_(line);
  } else {
    reportToStderr(line);
  }
}

}  // namespace dm::diag
