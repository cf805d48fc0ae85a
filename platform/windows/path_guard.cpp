// On Windows a link is a reparse point whose tag carries the name-surrogate
// bit (symbolic links and junctions); other reparse points (cloud files,
// deduplicated files and the like) are reported apart.
#include "platform/path_guard.h"

#include "file_access.h"

namespace platform {

Result<ReparseKind, FileError> SystemLinkProbe::own_kind(const std::filesystem::path& path) const {
    auto own = own_attributes(path);
    if (!own) return own.failure();
    return reparse_kind(*own);
}

bool SystemLinkProbe::resolves(const std::filesystem::path& path) const {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

}  // namespace platform
