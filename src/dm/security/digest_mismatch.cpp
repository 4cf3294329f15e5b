/*
 * Builds the digest-mismatch error around one shared payload of a private type, and recognises
 * such errors by asking the error for that payload type.
 */
#include "dm/security/digest_mismatch.h"

#include <memory>

namespace dm::security {
namespace {

class DigestMismatch final : public sqldb::ErrorPayload {
 public:
  std::string text() const override { return "Decrypt failed/Digest not match\n"; }
};

}  // namespace

sqldb::Error digestMismatch() {
  // This is created once on the first call, and every error returned here shares it.
  static const auto payload = std::make_shared<const DigestMismatch>();
  return sqldb::Error::with_payload(payload);
}

bool isDigestMismatch(const sqldb::Error& e) { return e.as<DigestMismatch>() != nullptr; }

}  // namespace dm::security
