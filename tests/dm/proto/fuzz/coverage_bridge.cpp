// Coverage feedback for libFuzzer from code that g++ instruments.
//
// g++ offers -fsanitize-coverage=trace-pc (one call per basic block) but not
// the guard or inline-counter forms that libFuzzer reads. This file turns
// each trace-pc call into an edge counter (hash of the previous and the
// current block) in one array that libFuzzer is told about at start-up.
// libFuzzer's own trace-pc stub is weakened in the copy of the archive this
// target links, so this definition is the one that runs. Compiled without
// instrumentation.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

namespace {

constexpr std::size_t kSlots = std::size_t{1} << 16;
alignas(64) std::uint8_t counters[kSlots];
thread_local std::uintptr_t previous = 0;

__attribute__((constructor)) void registerCounters() {
  __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
}

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> 48;
  ++counters[(block ^ previous) & (kSlots - 1)];
  previous = block >> 1;
}
