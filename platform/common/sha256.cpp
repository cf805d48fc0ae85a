/*
 * Computes SHA-256 through OpenSSL's EVP interface, in steps with a Sha256 object or at once with
 * sha256_hex. The object owns one digest context, started on construction and again after each
 * finish. A failed libcrypto call ends the process, so callers get no error to handle.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include "library_setup.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// The in-memory digest can fail only when libcrypto cannot allocate or find
// its own SHA-256; like running out of memory, nothing sensible can go on.
void require(int ok) {
    // The EVP digest calls return 1 on success; other conditions are turned into 1 or 0 by the
    // caller.
    if (ok == 1) return;
    std::fputs("fatal: libcrypto SHA-256 failed\n", stderr);
    std::abort();
}

std::string to_hex(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high half comes first: 0xAF gives "af".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    Context() {
        // OpenSSL's allocator can be set only before its first allocation.
        (void)detail::init_wiping_library_memory();
        ctx = EVP_MD_CTX_new();
        require(ctx != nullptr ? 1 : 0);
        require(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    }
    ~Context() { EVP_MD_CTX_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
// A moved-from object has no context, so it must be assigned to before it hashes again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const unsigned char> bytes) {
    // An empty span may have a null pointer, which is thus not handed to OpenSSL.
    if (bytes.empty()) return;
    require(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()));
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context_->ctx, digest.data(), &length));
    require(length == digest.size() ? 1 : 0);
    // A finalised context takes no more data until it is initialised again; this lets the same
    // object hash the next message.
    require(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr));
    return digest;
}

std::string Sha256::finish_hex() { return to_hex(finish()); }

std::string sha256_hex(std::span<const unsigned char> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

}  // namespace platform
