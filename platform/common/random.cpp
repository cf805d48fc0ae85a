#include "platform/random.h"

#include <array>
#include <chrono>
#include <string_view>

namespace platform {

Result<SecretBuffer> random_bytes(std::size_t n) {
    SecretBuffer out;
    out.resize(n);
    auto status = fill_random(std::span(reinterpret_cast<unsigned char*>(out.data()), n));
    if (!status) return status.failure();
    return out;
}

namespace {

std::uint64_t name_seed() {
    std::array<unsigned char, 8> bytes{};
    if (fill_random(bytes)) {
        std::uint64_t seed = 0;
        for (unsigned char b : bytes) seed = seed << 8 | b;
        return seed;
    }
    // Names need only differ between runs, and clashes are caught when the
    // file is created, so the clock is enough when the OS source is not.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

NameGenerator::NameGenerator() : engine_(name_seed()) {}

std::string NameGenerator::random_name(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string name;
    name.reserve(length);
    for (std::size_t i = 0; i < length; ++i) name.push_back(kAlphabet[pick(engine_)]);
    return name;
}

}  // namespace platform
