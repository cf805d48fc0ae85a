#include "access_fixture.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>

namespace bridge_test {

namespace {

// A POSIX access list that also grants another user: version 2, then
// (tag, permissions, id) entries for the owner, the named user, the group,
// the mask and others.
bool add_foreign_acl(const std::filesystem::path& path) {
    constexpr std::uint32_t other_uid = 65534;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        std::array<Entry, 5> entries{{{0x01, 7, 0xFFFFFFFF}, {0x02, 7, other_uid}, {0x04, 0, 0xFFFFFFFF},
                                      {0x10, 7, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}}};
    } acl;
    return ::setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

}  // namespace

bool set_access(const std::filesystem::path& path, Access access) {
    const bool folder = std::filesystem::is_directory(path);
    mode_t mode = 0;
    switch (access) {
    case Access::OthersMayRead: mode = folder ? 0750 : 0640; break;
    case Access::OthersMayEnter: mode = folder ? 0711 : 0611; break;
    case Access::OwnerMayNotWrite: mode = folder ? 0500 : 0400; break;
    case Access::AnotherUserListed: return ::chmod(path.c_str(), folder ? 0700 : 0600) == 0 && add_foreign_acl(path);
    }
    return ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::uint32_t> posix_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_mode & 07777);
}

}  // namespace bridge_test
