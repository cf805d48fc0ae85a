// Test support: wider access to a file or folder than the owner-only rule
// allows, set in each system's own terms: POSIX modes here; on Windows a
// protected access list (Wine keeps it as modes too, which the stand-in
// PowerShell judges). Owner-only access itself is made by the hub's own
// prepare run (bridge_test::make_owner_only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bridge_test {

enum class Access {
    OthersMayRead,     // the owner may do everything; others may read (and list) it
    OthersMayEnter,    // the owner may do everything; others may pass through it
    OwnerMayNotWrite,  // the owner may read (and list) it only; nobody else anything
    AnotherUserListed,  // the owner may do everything, and an access list grants another user as much
};

// False when it could not be set (the file system may keep no access lists).
bool set_access(const std::filesystem::path& path, Access access);

// The POSIX mode bits of `path` itself; none on a system that keeps none.
std::optional<std::uint32_t> posix_mode(const std::filesystem::path& path);

}  // namespace bridge_test
