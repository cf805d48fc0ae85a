#include "platform/ed25519.h"

#include <openssl/bn.h>
#include <sodium.h>

#include <memory>

namespace platform {
namespace {

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() { return Bn(BN_new()); }

Bn bn_of(unsigned long word) {
    Bn n = bn();
    if (n && BN_set_word(n.get(), word) != 1) n.reset();
    return n;
}

// Decides the decoding with the field arithmetic of OpenSSL's big numbers;
// an allocation failure counts as "not a point", which only refuses a key.
bool decodes(const Ed25519PublicKey& key) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    if (!ctx) return false;
    BN_CTX* c = ctx.get();

    // p = 2^255 - 19
    Bn p = bn();
    Bn nineteen = bn_of(19);
    if (!p || !nineteen || BN_set_bit(p.get(), 255) != 1 || BN_sub(p.get(), p.get(), nineteen.get()) != 1) return false;

    // The key is y in little-endian order, the top bit being the sign of x.
    std::array<unsigned char, ed25519_key_size> big_endian{};
    for (std::size_t i = 0; i < key.size(); ++i) big_endian[key.size() - 1 - i] = key[i];
    const bool x_negative = (big_endian[0] & 0x80) != 0;
    big_endian[0] &= 0x7F;
    Bn y(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr));
    if (!y || BN_cmp(y.get(), p.get()) >= 0) return false;

    // d = -121665 / 121666
    Bn d = bn_of(121665);
    Bn denominator = bn_of(121666);
    Bn one = bn_of(1);
    if (!d || !denominator || !one) return false;
    if (BN_mod_inverse(denominator.get(), denominator.get(), p.get(), c) == nullptr) return false;
    if (BN_mod_mul(d.get(), d.get(), denominator.get(), p.get(), c) != 1) return false;
    if (BN_mod_sub(d.get(), p.get(), d.get(), p.get(), c) != 1) return false;

    // x^2 = (y^2 - 1) / (d y^2 + 1); the divisor is never zero, d not being a square.
    Bn y2 = bn(), u = bn(), v = bn(), x2 = bn();
    if (!y2 || !u || !v || !x2) return false;
    if (BN_mod_sqr(y2.get(), y.get(), p.get(), c) != 1) return false;
    if (BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), c) != 1) return false;
    if (BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), c) != 1) return false;
    if (BN_mod_add(v.get(), v.get(), one.get(), p.get(), c) != 1) return false;
    if (BN_mod_inverse(v.get(), v.get(), p.get(), c) == nullptr) return false;
    if (BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), c) != 1) return false;

    if (BN_is_zero(x2.get())) return !x_negative;  // x = 0 has no negative form
    // A square has Legendre symbol x2^((p - 1) / 2) = 1.
    Bn exponent = bn(), symbol = bn();
    if (!exponent || !symbol) return false;
    if (BN_sub(exponent.get(), p.get(), one.get()) != 1 || BN_rshift1(exponent.get(), exponent.get()) != 1) return false;
    if (BN_mod_exp(symbol.get(), x2.get(), exponent.get(), p.get(), c) != 1) return false;
    return BN_is_one(symbol.get()) == 1;
}

}  // namespace

bool ed25519_key_is_curve_point(const Ed25519PublicKey& key) { return decodes(key); }

bool ed25519_verify_strict(const Ed25519PublicKey& key, std::span<const unsigned char, ed25519_signature_size> signature,
                           std::span<const unsigned char> message) {
    if (sodium_init() < 0) return false;
    // libsodium's verifier is the strict form: it refuses a non-canonical
    // scalar and small-order keys and points.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace platform
