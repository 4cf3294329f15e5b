/*
 * A detached thread polls getppid() every 200 ms and ends the process at once, without cleanup, as
 * soon as the parent differs.
 */
#include "parent_watch.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace dmserver {

void watch_parent(int parent_pid) {
  std::thread([parent_pid] {
    while (::getppid() == parent_pid) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::_Exit(0);
  }).detach();
}

}  // namespace dmserver
