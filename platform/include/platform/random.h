// Random bytes from the operating system's cryptographic source. Names of
// temporary files come from the ordinary generator in temp.h.
#pragma once

#include <cstddef>
#include <span>

#include "platform/result.h"
#include "platform/secret.h"

namespace platform {

// Fills `out` from the OS source; a failure is the system's error text.
Status<> fill_random(std::span<unsigned char> out);
Result<SecretBuffer> random_bytes(std::size_t n);

}  // namespace platform
