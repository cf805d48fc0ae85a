/*
 * Compares the effective user with the owner of the open descriptor, so renaming the path cannot
 * change the answer.
 */
#include "platform/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"

namespace platform {

Result<bool, FileError> owned_by_current_user(const File& file) {
    struct stat info {};
    if (fstat(FileAccess::descriptor(file), &info) != 0) return fail(file_error("fstat", errno));
    return info.st_uid == geteuid();
}

}  // namespace platform
