// The waiting around a single lock attempt, the same on every system.
#include "platform/file_lock.h"

#include <algorithm>

namespace platform {

Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry, const std::optional<CancelFlag>& cancel,
                                            const MonotonicClock& clock) {
    const MonotonicInstant start = clock.now();
    for (;;) {
        // Checked before the first attempt too, so a flag already raised means no lock is taken.
        if (cancel && cancel->raised()) {
            return fail(LockError{LockErrorKind::Cancelled, std::string(lock_wait_cancelled_message)});
        }
        auto locked = try_lock(file);
        // Only a lock held elsewhere is worth waiting for; other errors return at once.
        if (locked || locked.error().kind != LockErrorKind::HeldElsewhere) return locked;
        const MonotonicDuration used = clock.now() - start;
        if (used >= retry.limit) return locked;
        // The last sleep is cut to the time left: with a limit of 100 and an interval of 40,
        // attempts start near 0, 40, 80 and 100.
        sleep_for(clock, std::min<MonotonicDuration>(retry.interval, retry.limit - used));
    }
}

Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry, const std::optional<CancelFlag>& cancel) {
    return lock_with_retry(file, retry, cancel, SteadyClock{});
}

}  // namespace platform
