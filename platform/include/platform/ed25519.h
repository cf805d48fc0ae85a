// Ed25519 signatures (RFC 8032) with a 32-byte public key: whether a key
// decodes as a curve point at all, and strict verification.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace platform {

inline constexpr std::size_t ed25519_key_size = 32;
inline constexpr std::size_t ed25519_signature_size = 64;

using Ed25519PublicKey = std::array<unsigned char, ed25519_key_size>;

// The decoding of RFC 8032 section 5.1.3 alone: y below the field prime and
// an x that exists for it with the given sign. Small-order points pass here;
// strict verification refuses them.
bool ed25519_key_is_curve_point(const Ed25519PublicKey& key);

// Strict verification: the scalar half of the signature must be canonical and
// neither the key nor the signature's point half may be of small order.
bool ed25519_verify_strict(const Ed25519PublicKey& key, std::span<const unsigned char, ed25519_signature_size> signature,
                           std::span<const unsigned char> message);

}  // namespace platform
