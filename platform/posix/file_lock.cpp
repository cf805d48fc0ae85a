// flock, not fcntl record locks: a flock lock belongs to the open file
// description, like LockFileEx to its handle, so two opens in one process
// exclude each other and closing one descriptor never drops another's lock.
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "file_access.h"

namespace platform {

Result<FileLock, LockError> try_lock(File& file) {
    int result = 0;
    do {
        result = flock(FileAccess::descriptor(file), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        const auto kind = code == EWOULDBLOCK ? LockErrorKind::HeldElsewhere : LockErrorKind::Other;
        const Error error = os_error("flock", code);
        return fail(LockError{kind, error.message, error.call});
    }
    return FileLock(std::move(file));
}

}  // namespace platform
