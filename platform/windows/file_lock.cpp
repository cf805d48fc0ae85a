// LockFileEx over the largest range from offset 0, failing at once: a lock
// belongs to its handle, so two handles in one process exclude each other,
// and closing the handle (or the process ending) releases it.
#include "platform/file_lock.h"

#include "file_access.h"
#include "windows_error.h"

namespace platform {

Result<FileLock, LockError> try_lock(File& file) {
    OVERLAPPED from_start{};
    if (!LockFileEx(FileAccess::handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &from_start)) {
        const DWORD code = GetLastError();
        const auto kind = code == ERROR_LOCK_VIOLATION ? LockErrorKind::HeldElsewhere : LockErrorKind::Other;
        const Error error = windows_error("LockFileEx", code);
        return fail(LockError{kind, error.message, error.call});
    }
    return FileLock(std::move(file));
}

}  // namespace platform
