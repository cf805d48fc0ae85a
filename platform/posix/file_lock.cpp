// flock, not fcntl record locks: a flock lock belongs to the open file
// description, like LockFileEx to its handle, so two opens in one process
// exclude each other and closing one descriptor never drops another's lock.
#include "platform/file_lock.h"

#include <sys/file.h>

#include <algorithm>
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
        return fail(LockError{kind, os_error("flock", code).message});
    }
    return FileLock(std::move(file));
}

Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry, const std::optional<CancelFlag>& cancel,
                                            const MonotonicClock& clock) {
    const MonotonicInstant start = clock.now();
    for (;;) {
        if (cancel && cancel->raised()) {
            return fail(LockError{LockErrorKind::Cancelled, std::string(lock_wait_cancelled_message)});
        }
        auto locked = try_lock(file);
        if (locked || locked.error().kind != LockErrorKind::HeldElsewhere) return locked;
        const MonotonicDuration used = clock.now() - start;
        if (used >= retry.limit) return locked;
        sleep_for(clock, std::min<MonotonicDuration>(retry.interval, retry.limit - used));
    }
}

Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry, const std::optional<CancelFlag>& cancel) {
    return lock_with_retry(file, retry, cancel, SteadyClock{});
}

}  // namespace platform
