#pragma once
// The OpenSSL algorithms the session cipher uses, fetched once per process.
//
// They live in a library context of their own with the default and legacy
// providers loaded, so single DES and RC4 are available here without
// enabling legacy algorithms for the rest of the process. Fetched objects
// are immutable and shared by all threads; they live until process exit.

#include <openssl/evp.h>

#include "sqldb/result.h"

namespace dm::security {

enum class Algorithm { DES, TripleDES, AES128, AES192, AES256, RC4 };
enum class WorkMode { ECB, CBC, CFB, OFB };

// The OpenSSL cipher for an algorithm and mode (the mode is ignored for
// RC4); fails with "dm/security: cipher <name> unavailable: ..." when the
// provider holding it could not be loaded.
sqldb::Result<const EVP_CIPHER*> fetch_cipher(Algorithm algorithm, WorkMode mode);

// MD5 from the same library context.
sqldb::Result<const EVP_MD*> fetch_md5();

}  // namespace dm::security
