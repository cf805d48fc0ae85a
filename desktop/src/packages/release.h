// A release whose signed metadata passed every rule of its channel, and the
// signed fields it carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// The kind of a package, by its wire text.
enum class InstallerKind : std::uint8_t {
    WindowsMsi,         // "windows-msi", extension "msi"
    WindowsManagedZip,  // "windows-managed-zip", extension "zip"
    MacosAppZip,        // "macos-app-zip", extension "zip"; no feed of the hub accepts it
};

std::string_view installer_kind_text(InstallerKind kind);
std::string_view package_extension(InstallerKind kind);

struct VerifiedRelease {
    std::string version;
    std::string changelog;
    Manifest manifest;
    std::vector<std::uint8_t> signed_envelope;  // the feed body exactly as received
    std::uint64_t size = 0;
    ReleaseChannel channel = ReleaseChannel::Stable;

    bool operator==(const VerifiedRelease&) const = default;
};

// A package file downloaded under a verified release, as handed to the
// re-check before it is installed.
struct DownloadedPackage {
    std::filesystem::path path;
    VerifiedRelease release;
    std::filesystem::path download_folder;  // the temporary folder that holds the file
};

}  // namespace packages
