#include "dmsql/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace dmsql {
namespace {

// A second interrupt that comes while the run is still ending after the
// first (here it never ends) quits at once. Each case runs in a process of
// its own, which the second interrupt ends.
TEST(InterruptWatchDeathTest, ASecondInterruptQuitsWhileTheFirstIsStillBeingHandled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> cancels{0};
        InterruptWatch watch([&] { ++cancels; }, stderr);
        ::kill(::getpid(), SIGINT);
        while (cancels.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!watch.interrupted()) std::_Exit(3);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(cancels.load() == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(kInterruptedStatus),
      "interrupted, cancelling the running statement[^\n]*\n+dmsql: interrupted again, quitting");
}

}  // namespace
}  // namespace dmsql
