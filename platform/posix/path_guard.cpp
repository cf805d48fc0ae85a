// On POSIX the only reparse point is the symbolic link.
#include "platform/path_guard.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

Result<ReparseKind, FileError> SystemLinkProbe::own_kind(const std::filesystem::path& path) const {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return fail(file_error("lstat", errno));
    return S_ISLNK(info.st_mode) ? ReparseKind::NameSurrogate : ReparseKind::None;
}

bool SystemLinkProbe::resolves(const std::filesystem::path& path) const {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace platform
