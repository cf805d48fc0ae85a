/*
 * Checks two separate rules for Ed25519: whether 32 bytes decode to a curve point, and whether a
 * signature passes strict verification. Decoding accepts points of small order, while verification
 * refuses them, so both sides are tested with the same encoding of y = 1. Good signatures come
 * from libsodium with fixed seeds, and the bad ones are made by altering bytes of a good one or by
 * building them by hand.
 */
#include "platform/ed25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string_view>

namespace {

using platform::Ed25519PublicKey;

// The little-endian encoding of y with the sign bit of x.
Ed25519PublicKey encoding(unsigned char low_byte, bool x_negative = false) {
    Ed25519PublicKey key{};
    key[0] = low_byte;
    // y needs only 255 bits, so the top bit of the last byte is free to carry the sign of x.
    if (x_negative) key[31] |= 0x80;
    return key;
}

// 2^255 - 19 itself, the smallest y that is not below the prime.
Ed25519PublicKey prime() {
    Ed25519PublicKey key;
    // With the top bit cleared, all ones is 2^255 - 1. Taking 18 more from the low byte, 0xFF -
    // 0x12 = 0xED, gives 2^255 - 19.
    key.fill(0xFF);
    key[0] = 0xED;
    key[31] = 0x7F;
    return key;
}

struct KeyPair {
    Ed25519PublicKey public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

KeyPair make_key_pair(unsigned char seed_byte) {
    KeyPair pair;
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    // A fixed seed gives the same pair on every run, and another byte gives another pair.
    seed.fill(seed_byte);
    EXPECT_EQ(crypto_sign_seed_keypair(pair.public_key.data(), pair.secret.data(), seed.data()), 0);
    return pair;
}

std::array<unsigned char, 64> sign(const KeyPair& pair, std::string_view message) {
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), pair.secret.data());
    return signature;
}

std::span<const unsigned char> text_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Ed25519, KeyDecodingIsThePointDecodingAlone) {
    struct Case {
        const char* what;
        Ed25519PublicKey key;
        bool point;
    };
    // At y = 1 the only x is 0, which has no negative, so the sign bit makes that encoding invalid
    // although the point itself is accepted.
    const Case cases[] = {
        {"a generated key", make_key_pair(7).public_key, true},
        {"y = 1, the neutral point (small order)", encoding(1), true},
        {"y = 0, a point of order 4", encoding(0), true},
        {"y = 3, on the curve", encoding(3), true},
        {"y = 2, no x exists", encoding(2), false},
        {"y = 7, no x exists", encoding(7), false},
        {"y = 1 with a negative zero x", encoding(1, true), false},
        {"y = p, not below the prime", prime(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ed25519_key_is_curve_point(c.key), c.point) << c.what;
}

TEST(Ed25519, VerifiesOnlyTheStrictForm) {
    const KeyPair pair = make_key_pair(9);
    const std::string_view message = "release payload";
    const auto good = sign(pair, message);
    EXPECT_TRUE(platform::ed25519_verify_strict(pair.public_key, good, text_bytes(message)));
    EXPECT_FALSE(platform::ed25519_verify_strict(pair.public_key, good, text_bytes("release payload ")));
    EXPECT_FALSE(platform::ed25519_verify_strict(make_key_pair(10).public_key, good, text_bytes(message)));

    // S + L verifies under the lax rule; the strict rule refuses a scalar
    // that is not reduced.
    static constexpr unsigned char group_order[32] = {
        0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7, 0xA2, 0xDE, 0xF9, 0xDE, 0x14,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    auto unreduced = good;
    unsigned carry = 0;
    // Bytes 32 to 63 of a signature hold S, lowest byte first, so the addition carries upwards:
    // 0xFF + 0xED = 0x1EC stores 0xEC and carries 1. S is below L, and L is just over 2^252, so
    // the sum fits the 32 bytes and no carry is left over.
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = unsigned{unreduced[32 + i]} + group_order[i] + carry;
        unreduced[32 + i] = static_cast<unsigned char>(sum & 0xFF);
        carry = sum >> 8;
    }
    EXPECT_FALSE(platform::ed25519_verify_strict(pair.public_key, unreduced, text_bytes(message)));

    // The neutral point as key with R the neutral point and S = 0 satisfies
    // the equation for any message; only the small-order rule stops it.
    std::array<unsigned char, 64> forged{};
    // This sets R to the encoding of y = 1; the zero bytes after it are S.
    forged[0] = 1;
    EXPECT_FALSE(platform::ed25519_verify_strict(encoding(1), forged, text_bytes(message)));
    // A small-order R with a proper key.
    auto small_r = good;
    std::fill(small_r.begin(), small_r.begin() + 32, static_cast<unsigned char>(0));
    small_r[0] = 1;
    EXPECT_FALSE(platform::ed25519_verify_strict(pair.public_key, small_r, text_bytes(message)));
}

}  // namespace
