// A release whose signed metadata passed every rule of its channel, and the
// signed fields it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packages {

enum class ReleaseChannel : std::uint8_t {
    Stable = 0,
    EmployeeTest = 1,
};

// The eleven signed fields of a stable release; for an employee-test release
// the eleven it shares with the stable form (its schema is then 2).
struct Manifest {
    std::uint32_t schema = 0;
    std::string app;
    std::string target;
    std::string version;
    std::uint64_t issued_at = 0;   // Unix seconds
    std::uint64_t expires_at = 0;  // Unix seconds
    std::string changelog;
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::string installer;

    bool operator==(const Manifest&) const = default;
};

struct VerifiedRelease {
    std::string version;
    std::string changelog;
    Manifest manifest;
    std::vector<std::uint8_t> signed_envelope;  // the feed body exactly as received
    std::uint64_t size = 0;
    ReleaseChannel channel = ReleaseChannel::Stable;

    bool operator==(const VerifiedRelease&) const = default;
};

}  // namespace packages
