// Encrypting and decrypting a 64 KiB message body with SymmCipher against
// calling OpenSSL's EVP interface directly on the same bytes with the same
// key, IV and digest. Each pair runs side by side in one process; compare
// bytes_per_second of the two rows of a pair.

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dm/security/symm_cipher.h"

// Allocations made by OpenSSL and by C++ code, counted so that the rows can
// show allocations per message once warm.
std::atomic<std::int64_t> g_allocs{0};

// Counts C++ allocations in the same counter as OpenSSL's. A zero-byte request still gets a
// non-null block from malloc(1).
void* operator new(std::size_t n) {
  ++g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes free directly, to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using dm::security::SymmCipher;

// Has the signature CRYPTO_set_mem_functions expects and ignores the file and line. Both malloc
// and realloc count, so each resize of a block counts as an allocation.
void* counting_malloc(std::size_t n, const char*, int) {
  ++g_allocs;
  return std::malloc(n);
}
void* counting_realloc(void* p, std::size_t n, const char*, int) {
  ++g_allocs;
  return std::realloc(p, n);
}
// Frees are not counted.
void counting_free(void* p, const char*, int) { std::free(p); }

// allocs/msg is the growth of g_allocs since before, divided by iterations, so 3000 allocations
// over 1000 messages shows 3.
void report_allocs(benchmark::State& state, std::int64_t before) {
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(g_allocs.load() - before) /
                                                    static_cast<double>(state.iterations()));
}

constexpr std::size_t kBody = 64 * 1024;

// The plaintext is fixed: byte i is the low 8 bits of i*131+7, giving 7, 138 and 13 for i = 0, 1
// and 2.
std::vector<std::uint8_t> body() {
  std::vector<std::uint8_t> b(kBody);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return b;
}

// Sixty-four key bytes, where byte i is the low 8 bits of i*37+11. EVP reads only as many leading
// bytes as each cipher's key length.
std::vector<std::uint8_t> sessionKey() {
  std::vector<std::uint8_t> k(64);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return k;
}

// The EVP cipher name, key length and IV flag for one SymmCipher id.
struct Direct {
  const char* name;
  int key_bytes;
  bool iv;
};

// Maps the five ids benchmarked here to EVP names. Any other id yields an empty name, so the EVP
// fetch fails and the row is skipped.
Direct direct_for(int id) {
  switch (id) {
    case 132: return {"DES-CFB", 8, true};
    case 258: return {"DES-EDE3-CBC", 24, true};
    case 514: return {"AES-128-CBC", 16, true};
    case 2052: return {"AES-256-CFB", 32, true};
    case 4096: return {"RC4", 16, false};
    default: return {"", 0, false};
  }
}

void BM_SymmCipherEncrypt(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  // If NewSymmCipher fails, the row is skipped with its error text before anything is timed.
  auto cipher = dm::security::NewSymmCipher(id, sessionKey());
  if (!cipher) {
    state.SkipWithError(cipher.error().text().c_str());
    return;
  }
  const auto in = body();
  std::vector<std::uint8_t> out;
  // The count starts after setup, so allocations made while building the cipher and the body are
  // left out.
  const std::int64_t before = g_allocs.load();
  for (auto _ : state) {
    if (!(*cipher)->Encrypt(in, true, out)) state.SkipWithError("encrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  report_allocs(state, before);
  // Throughput counts plaintext bytes only, 65536 per message, in every row, so the two rows of a
  // pair compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}

// The same work straight on EVP: fresh key and IV per message, OpenSSL's
// own padding, MD5 of the plaintext appended; contexts reused.
void BM_EvpEncrypt(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  const Direct d = direct_for(id);
  auto key = sessionKey();
  // For DES-EDE3-CBC, bytes 16 to 23 of the key are overwritten with bytes 0 to 7, so the third
  // 8-byte DES key repeats the first.
  if (id == 258) std::copy_n(key.begin(), 8, key.begin() + 16);
  // Fetched once, outside the loop. The objects are released with EVP_CIPHER_free and EVP_MD_free
  // after timing.
  EVP_CIPHER* evp = EVP_CIPHER_fetch(nullptr, d.name, nullptr);
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (evp == nullptr || md5 == nullptr) {
    state.SkipWithError("fetch failed");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  const auto in = body();
  // Room for the 64 KiB ciphertext, up to 32 bytes of padding, and the 16-byte MD5 digest written
  // after it.
  std::vector<std::uint8_t> out(kBody + 32 + 16);
  // RC4 takes no IV, so nullptr is passed. The other ciphers get defaultIV.
  const unsigned char* iv = d.iv ? dm::security::defaultIV.data() : nullptr;
  const std::int64_t before = g_allocs.load();
  for (auto _ : state) {
    int n = 0, tail = 0;
    unsigned int dlen = 0;
    // Initializing with the key and IV on each pass restarts the cipher state, so every message is
    // encrypted from scratch on the reused context.
    EVP_EncryptInit_ex2(ctx, evp, key.data(), iv, nullptr);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_DigestInit_ex2(mctx, md5, nullptr);
    EVP_DigestUpdate(mctx, in.data(), in.size());
    // The digest lands right after the ciphertext and its final block, at offset n + tail.
    EVP_DigestFinal_ex(mctx, out.data() + n + tail, &dlen);
    benchmark::DoNotOptimize(out.data());
  }
  report_allocs(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
  EVP_MD_CTX_free(mctx);
  EVP_CIPHER_CTX_free(ctx);
  EVP_MD_free(md5);
  EVP_CIPHER_free(evp);
}

void BM_SymmCipherDecrypt(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  auto cipher = dm::security::NewSymmCipher(id, sessionKey());
  if (!cipher) {
    state.SkipWithError(cipher.error().text().c_str());
    return;
  }
  const auto in = *(*cipher)->Encrypt(body(), true);
  std::vector<std::uint8_t> out;
  const std::int64_t before = g_allocs.load();
  for (auto _ : state) {
    if (!(*cipher)->Decrypt(in, true, out)) state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  report_allocs(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}

void BM_EvpDecrypt(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  const Direct d = direct_for(id);
  auto key = sessionKey();
  if (id == 258) std::copy_n(key.begin(), 8, key.begin() + 16);
  // The SymmCipher is used once, to produce the ciphertext that the EVP loop decrypts.
  auto cipher = dm::security::NewSymmCipher(id, sessionKey());
  EVP_CIPHER* evp = EVP_CIPHER_fetch(nullptr, d.name, nullptr);
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!cipher || evp == nullptr || md5 == nullptr) {
    state.SkipWithError("setup failed");
    return;
  }
  const auto in = *(*cipher)->Encrypt(body(), true);
  // The last 16 bytes of the SymmCipher output are compared as the digest. ct counts the bytes
  // before them, and only those are decrypted.
  const int ct = static_cast<int>(in.size() - 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  // An update can write up to one block more than its input, so spare bytes are kept past the
  // ciphertext length.
  std::vector<std::uint8_t> out(in.size() + 32);
  unsigned char sum[16];
  const unsigned char* iv = d.iv ? dm::security::defaultIV.data() : nullptr;
  const std::int64_t before = g_allocs.load();
  for (auto _ : state) {
    int n = 0, tail = 0;
    unsigned int dlen = 0;
    EVP_DecryptInit_ex2(ctx, evp, key.data(), iv, nullptr);
    EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), ct);
    EVP_DecryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_DigestInit_ex2(mctx, md5, nullptr);
    EVP_DigestUpdate(mctx, out.data(), static_cast<std::size_t>(n + tail));
    EVP_DigestFinal_ex(mctx, sum, &dlen);
    // Compares the recomputed MD5 with the stored 16 bytes in constant time. DoNotOptimize keeps
    // the comparison inside the timed loop.
    benchmark::DoNotOptimize(CRYPTO_memcmp(sum, in.data() + ct, 16));
  }
  report_allocs(state, before);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
  EVP_MD_CTX_free(mctx);
  EVP_CIPHER_CTX_free(ctx);
  EVP_MD_free(md5);
  EVP_CIPHER_free(evp);
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before OpenSSL allocates anything, because it accepts new memory functions only until
  // its first allocation. From here on, all OpenSSL allocations pass through the counters.
  CRYPTO_set_mem_functions(counting_malloc, counting_realloc, counting_free);
  // The direct rows fetch single DES and RC4 from the default library
  // context, which needs the legacy provider there too.
  OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly stops the default one from loading implicitly, so it is loaded
  // here for the AES, 3DES and MD5 rows.
  OSSL_PROVIDER_load(nullptr, "default");
  // Pairs side by side: DES-CFB (the default id), 3DES-CBC, AES-128-CBC,
  // AES-256-CFB, RC4.
  for (int id : {132, 258, 514, 2052, 4096}) {
    const std::string name = direct_for(id).name;
    benchmark::RegisterBenchmark(("Encrypt64K/SymmCipher/" + name).c_str(), BM_SymmCipherEncrypt)
        ->Arg(id);
    benchmark::RegisterBenchmark(("Encrypt64K/EVP/" + name).c_str(), BM_EvpEncrypt)->Arg(id);
  }
  // The decryption pairs follow all the encryption pairs, in the same id order.
  for (int id : {132, 258, 514, 2052, 4096}) {
    const std::string name = direct_for(id).name;
    benchmark::RegisterBenchmark(("Decrypt64K/SymmCipher/" + name).c_str(), BM_SymmCipherDecrypt)
        ->Arg(id);
    benchmark::RegisterBenchmark(("Decrypt64K/EVP/" + name).c_str(), BM_EvpDecrypt)->Arg(id);
  }
  benchmark::Initialize(&argc, argv);
  // Any flag the benchmark library does not recognize ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
