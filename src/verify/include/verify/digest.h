#pragma once
// A 128-bit content digest (the first half of SHA-256), fed in pieces so
// that a large object is never held whole.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace verify {

using Digest128 = std::array<std::uint8_t, 16>;

struct Digest128Hash {
  std::size_t operator()(const Digest128& d) const noexcept {
    std::size_t h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | d[static_cast<std::size_t>(i)];
    return h;
  }
};

class Digester {
 public:
  Digester();
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed since construction or the last finish();
  // the digester is then ready for new input.
  Digest128 finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal of the first `n` bytes.
std::string hex(const Digest128& d, std::size_t n = 16);
// Bytes in lower-case hexadecimal, two digits each.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace verify
