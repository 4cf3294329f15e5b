/*
 * Performs the client side of Diffie-Hellman over a fixed group parsed from hex. NewClientKeyPair
 * draws a secret x and computes the public value g^x mod p. ComputeSessionKey checks the server's
 * public value and raises it to x, giving the shared key bytes. Both use constant-time
 * exponentiation because the secret is the exponent.
 */
#include "dm/security/dh_key.h"

#include <openssl/err.h>

#include <memory>

#include "net/openssl_error.h"

namespace dm::security {
namespace {

struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

sqldb::Error openssl_failure(const char* what) {
  return sqldb::Error(net::openssl_error_text(std::string("dm/security: ") + what));
}

sqldb::Result<dhGroup> parse_group() {
  auto p = BigNum::fromHex(dhParaP);
  auto g = BigNum::fromHex(dhParaG);
  if (!p || !g) return sqldb::fail(sqldb::Error("dm/security: invalid group parameters"));
  return dhGroup{std::move(*p), std::move(*g)};
}

// base^exponent mod p without timing that depends on the secret exponent.
sqldb::Result<BigNum> mod_exp_secret(const BigNum& base, const BigNum& exponent, const BigNum& p) {
  BnCtx ctx(BN_CTX_secure_new());
  if (!ctx) return sqldb::fail(openssl_failure("BN_CTX_new"));
  // The flag is set on a copy so the caller's exponent is not changed.
  BigNum secret = exponent;
  BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
  BigNum result;
  if (BN_mod_exp_mont_consttime(result.get(), base.get(), secret.get(), p.get(), ctx.get(),
                                nullptr) != 1) {
    return sqldb::fail(openssl_failure("modular exponentiation"));
  }
  return result;
}

}  // namespace

sqldb::Result<DhKey> NewClientKeyPair() {
  ERR_clear_error();
  SQLDB_ASSIGN_OR_RETURN(dhGroup group, parse_group());
  BigNum x;
  // BN_priv_rand_range gives x in [0, p). Redrawing on zero leaves x in [1, p-1].
  do {
    if (BN_priv_rand_range(x.get(), group.p.get()) != 1) {
      return sqldb::fail(openssl_failure("random source"));
    }
  } while (x.isZero());
  SQLDB_ASSIGN_OR_RETURN(BigNum y, mod_exp_secret(group.g, x, group.p));
  return DhKey{std::move(x), std::move(y), std::move(group)};
}

sqldb::Result<std::vector<std::uint8_t>> ComputeSessionKey(
    const DhKey& client, std::span<const std::uint8_t> serverPublic) {
  ERR_clear_error();
  const sqldb::Error invalid("dm/security: invalid server public key");
  // A value of the group is at most as long as p; allow leading zero bytes.
  if (serverPublic.size() > 1024) return sqldb::fail(invalid);
  auto s = bytes2Bn(serverPublic);
  BigNum p_minus_1 = client.group.p;
  BN_sub_word(p_minus_1.get(), 1);
  // Accepts only 2 to p-2. The values 0, 1 and p-1 would give a key fixed by the server alone, and
  // p or more is outside the group.
  if (BN_cmp(s->get(), BN_value_one()) <= 0 || BN_cmp(s->get(), p_minus_1.get()) >= 0) {
    return sqldb::fail(invalid);
  }
  SQLDB_ASSIGN_OR_RETURN(BigNum k, mod_exp_secret(*s, client.x, client.group.p));
  return Bn2Bytes(k, 0);
}

}  // namespace dm::security
