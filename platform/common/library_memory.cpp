// The wiping allocator of libcurl and OpenSSL.
#include "library_setup.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/secret.h"

namespace platform::detail {
namespace {

// The whole usable size is wiped, not just what was asked for: a block that
// grew in place may hold bytes past the caller's last request.
void wipe_block(void* block) {
    if (block != nullptr) secure_zero(block, allocated_size(block));
}

void wiping_free(void* block) {
    wipe_block(block);
    std::free(block);
}

// Always a new block, so the old one is wiped even when the allocator would
// have moved it.
void* wiping_realloc(void* block, std::size_t size) {
    if (block == nullptr) return std::malloc(size);
    if (size == 0) {
        wiping_free(block);
        return nullptr;
    }
    void* grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, std::min(size, allocated_size(block)));
    wiping_free(block);
    return grown;
}

void* plain_malloc(std::size_t size) { return std::malloc(size); }
void* plain_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

char* copy_text(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void* crypto_malloc(std::size_t size, const char*, int) { return std::malloc(size); }
void* crypto_realloc(void* block, std::size_t size, const char*, int) { return wiping_realloc(block, size); }
void crypto_free(void* block, const char*, int) { wiping_free(block); }

bool install() {
    // OpenSSL first: curl's start-up initialises it.
    if (CRYPTO_set_mem_functions(&crypto_malloc, &crypto_realloc, &crypto_free) != 1) return false;
    return curl_global_init_mem(CURL_GLOBAL_DEFAULT, &plain_malloc, &wiping_free, &wiping_realloc, &copy_text,
                                &plain_calloc) == CURLE_OK;
}

}  // namespace

bool init_wiping_library_memory() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = install(); });
    return installed;
}

}  // namespace platform::detail
