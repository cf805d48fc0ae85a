/*
 * Sizes a SecretBuffer, has fill_random fill it in place, and passes on a failure instead.
 */
#include "platform/random.h"


namespace platform {

Result<SecretBuffer> random_bytes(std::size_t n) {
    SecretBuffer out;
    out.resize(n);
    auto status = fill_random(std::span(reinterpret_cast<unsigned char*>(out.data()), n));
    if (!status) return status.failure();
    return out;
}

}  // namespace platform
