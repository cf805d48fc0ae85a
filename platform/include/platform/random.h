// Random bytes from the operating system's cryptographic source, and an
// ordinary seeded generator for names of temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "platform/result.h"
#include "platform/secret.h"

namespace platform {

// Fills `out` from the OS source; a failure is the system's error text.
Status<> fill_random(std::span<unsigned char> out);
Result<SecretBuffer> random_bytes(std::size_t n);

// Letters and digits from a Mersenne Twister seeded once, when the generator
// is made. Not for secrets: for names that need only be unlikely to clash
// (files are created new, so a clash is an error, never an overwrite).
class NameGenerator {
public:
    NameGenerator();
    std::string random_name(std::size_t length);

private:
    std::mt19937_64 engine_;
};

}  // namespace platform
