#include "platform/secret.h"

#include <sodium.h>

namespace platform {

void secure_zero(void* data, std::size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // The length is not secret; the contents are compared without early exit.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return diff == 0;
}

}  // namespace platform
