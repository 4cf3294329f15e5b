/*
 * Stubs for ciphers from external libraries. NewThirdPartCipher, Encrypt and Decrypt ignore every
 * argument and fail with the same "plugin: not implemented" error, so the factory yields no cipher
 * and the methods transform no data.
 */
#include "dm/security/third_part_cipher.h"

namespace dm::security {
namespace {

// One builder gives all three functions identical error text.
sqldb::Error not_implemented() { return sqldb::Error("plugin: not implemented"); }

}  // namespace

sqldb::Result<void> ThirdPartCipher::Decrypt(std::span<const std::uint8_t>, bool,
                                             std::vector<std::uint8_t>&) const {
  return sqldb::fail(not_implemented());
}

sqldb::Result<void> ThirdPartCipher::Encrypt(std::span<const std::uint8_t>, bool,
                                             std::vector<std::uint8_t>&) const {
  return sqldb::fail(not_implemented());
}

sqldb::Result<std::unique_ptr<ThirdPartCipher>> NewThirdPartCipher(int,
                                                                   std::span<const std::uint8_t>,
                                                                   std::string_view, int) {
  return sqldb::fail(not_implemented());
}

}  // namespace dm::security
