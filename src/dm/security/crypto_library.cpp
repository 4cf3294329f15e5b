/*
 * Loads the default and legacy providers into a private OpenSSL library context on first use and
 * fetches every cipher and MD5 from it once. A fetch failure is stored as error text, which later
 * calls return instead of fetching again.
 */
#include "dm/security/crypto_library.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <array>
#include <string>

#include "net/openssl_error.h"

namespace dm::security {
namespace {

constexpr int kAlgorithms = 6;
constexpr int kModes = 4;

// OpenSSL names; CFB is full-block feedback (64 bits for DES, 128 for AES),
// and triple DES is three-key EDE fed with K1 K2 K1.
constexpr std::array<std::array<const char*, kModes>, kAlgorithms> kNames = {{
    {"DES-ECB", "DES-CBC", "DES-CFB", "DES-OFB"},
    {"DES-EDE3-ECB", "DES-EDE3-CBC", "DES-EDE3-CFB", "DES-EDE3-OFB"},
    {"AES-128-ECB", "AES-128-CBC", "AES-128-CFB", "AES-128-OFB"},
    {"AES-192-ECB", "AES-192-CBC", "AES-192-CFB", "AES-192-OFB"},
    {"AES-256-ECB", "AES-256-CBC", "AES-256-CFB", "AES-256-OFB"},
    {"RC4", "RC4", "RC4", "RC4"},
}};

struct Library {
  OSSL_LIB_CTX* ctx = nullptr;
  std::array<std::array<EVP_CIPHER*, kModes>, kAlgorithms> ciphers{};
  std::array<std::array<std::string, kModes>, kAlgorithms> errors{};
  EVP_MD* md5 = nullptr;
  std::string md5_error;

  // A failed fetch is recorded per algorithm and mode with OpenSSL's error text. ERR_clear_error
  // before each fetch keeps each message to that fetch's own errors.
  Library() {
    ERR_clear_error();
    ctx = OSSL_LIB_CTX_new();
    if (ctx != nullptr) {
      OSSL_PROVIDER_load(ctx, "default");
      OSSL_PROVIDER_load(ctx, "legacy");
    }
    for (int a = 0; a < kAlgorithms; ++a) {
      for (int m = 0; m < kModes; ++m) {
        ERR_clear_error();
        // For RC4 all four modes fetch the same name.
        ciphers[a][m] = EVP_CIPHER_fetch(ctx, kNames[a][m], nullptr);
        if (ciphers[a][m] == nullptr) {
          errors[a][m] = net::openssl_error_text(std::string("dm/security: cipher ") +
                                                 kNames[a][m] + " unavailable");
        }
      }
    }
    ERR_clear_error();
    md5 = EVP_MD_fetch(ctx, "MD5", nullptr);
    if (md5 == nullptr) md5_error = net::openssl_error_text("dm/security: digest MD5 unavailable");
    ERR_clear_error();
  }
};

// Built on first use, never freed: the objects must outlive every cipher,
// including ones destroyed by other static destructors.
const Library& library() {
  // Local static initialisation runs once even under concurrent first calls.
  static const Library* lib = new Library();
  return *lib;
}

}  // namespace

sqldb::Result<const EVP_CIPHER*> fetch_cipher(Algorithm algorithm, WorkMode mode) {
  const Library& lib = library();
  int a = static_cast<int>(algorithm);
  // RC4 always uses slot 0, so any mode value maps to the same cipher.
  int m = algorithm == Algorithm::RC4 ? 0 : static_cast<int>(mode);
  if (lib.ciphers[a][m] == nullptr) return sqldb::fail(sqldb::Error(lib.errors[a][m]));
  return lib.ciphers[a][m];
}

sqldb::Result<const EVP_MD*> fetch_md5() {
  const Library& lib = library();
  if (lib.md5 == nullptr) return sqldb::fail(sqldb::Error(lib.md5_error));
  return lib.md5;
}

}  // namespace dm::security
