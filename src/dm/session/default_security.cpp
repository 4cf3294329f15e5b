/*
 * Supplies a session's key exchange and cipher construction. A client key pair from dm::security
 * is made on first use and kept for the object's life, so repeated calls see the same key. Cipher
 * requests go to the matching dm::security factory, and the result is returned as the common
 * Cipher base.
 */
#include "dm/session/default_security.h"

#include <optional>

#include "dm/security/dh_key.h"
#include "dm/security/symm_cipher.h"
#include "dm/security/third_part_cipher.h"

namespace dm::session {

namespace {

std::span<const std::uint8_t> view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class DefaultSecurity final : public SessionSecurity {
 public:
  // The public value y is serialized by Bn2Bytes with a length of 64 and returned as raw bytes in
  // a string.
  sqldb::Result<std::string> public_key() override {
    if (!key_) {
      SQLDB_ASSIGN_OR_RETURN(auto key, dm::security::NewClientKeyPair());
      key_.emplace(std::move(key));
    }
    auto bytes = dm::security::Bn2Bytes(key_->y, 64);
    return std::string(bytes.begin(), bytes.end());
  }

  sqldb::Result<std::string> session_key(std::string_view server_public) override {
    // Creates the key pair if public_key was never called, so the two calls may come in either
    // order.
    if (!key_) SQLDB_RETURN_IF_ERROR(public_key());
    SQLDB_ASSIGN_OR_RETURN(auto key, dm::security::ComputeSessionKey(*key_, view(server_public)));
    return std::string(key.begin(), key.end());
  }

  sqldb::Result<std::unique_ptr<dm::security::Cipher>> symm_cipher(std::int32_t id,
                                                                   std::string_view key) override {
    SQLDB_ASSIGN_OR_RETURN(auto cipher, dm::security::NewSymmCipher(id, view(key)));
    return std::unique_ptr<dm::security::Cipher>(std::move(cipher));
  }

  sqldb::Result<std::unique_ptr<dm::security::Cipher>> third_part_cipher(
      std::int32_t id, std::string_view key, std::string_view path, std::int32_t hash) override {
    SQLDB_ASSIGN_OR_RETURN(auto cipher,
                           dm::security::NewThirdPartCipher(id, view(key), path, hash));
    return std::unique_ptr<dm::security::Cipher>(std::move(cipher));
  }

 private:
  std::optional<dm::security::DhKey> key_;
};

}  // namespace

std::unique_ptr<SessionSecurity> make_default_security() {
  return std::make_unique<DefaultSecurity>();
}

}  // namespace dm::session
