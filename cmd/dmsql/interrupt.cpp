#include "dmsql/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace dmsql {

namespace {

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> cancel, std::FILE* err)
    : cancel_(std::move(cancel)), err_(err) {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::jthread([this, set](std::stop_token stop) {
    // Woken every so often to see whether the watch has ended.
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&set, nullptr, &tick) != SIGINT) continue;
      if (interrupted_.exchange(true)) {
        static constexpr char kAgain[] = "\ndmsql: interrupted again, quitting\n";
        (void)::write(STDERR_FILENO, kAgain, sizeof kAgain - 1);
        ::_exit(kInterruptedStatus);
      }
      std::fputs(
          "\ndmsql: interrupted, cancelling the running statement "
          "(interrupt again to quit at once)\n",
          err_);
      std::fflush(err_);
      cancel_();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  waiter_ = {};
  // An interrupt that arrived after the last wait is still pending; it
  // must not kill the process once unblocked.
  const sigset_t set = interrupt_set();
  const timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) == SIGINT) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace dmsql
