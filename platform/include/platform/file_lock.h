// Exclusive whole-file locks between handles and processes. A lock belongs to
// the open file: two handles exclude each other even inside one process, and
// closing the handle releases it. There is no separate unlock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cancel.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/result.h"

namespace platform {

enum class LockErrorKind {
    HeldElsewhere,  // another handle holds the lock (after any retries)
    Cancelled,      // the cancel flag was raised between attempts
    Other,          // any other failure of the lock call
};

struct LockError {
    LockErrorKind kind = LockErrorKind::Other;
    std::string message;
    std::string call{};  // the system call that failed, for a developer only

    operator Error() const { return Error{message, call}; }
    bool operator==(const LockError&) const = default;
};

inline constexpr std::string_view lock_wait_cancelled_message = "Lock wait cancelled";

// A held lock: the open file it was taken on. Dropping it closes the file.
class FileLock {
public:
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    File& file() { return file_; }

private:
    friend Result<FileLock, LockError> try_lock(File& file);
    explicit FileLock(File file) : file_(std::move(file)) {}

    File file_;
};

// One attempt that fails at once when the lock is held elsewhere. On success
// the handle moves into the lock; on failure it stays with the caller, who
// may try again.
Result<FileLock, LockError> try_lock(File& file);

struct LockRetry {
    std::chrono::milliseconds interval;  // sleep between attempts
    std::chrono::milliseconds limit;     // give up once this much time has passed
};

// Tries until the lock is free, sleeping `interval` (or the time left, when
// shorter) between attempts, and gives up with HeldElsewhere once `limit`
// has passed since the first attempt, both as `clock` counts time. The
// cancel flag is read before every attempt; a sleep is not interrupted.
// Failures other than a held lock end the wait at once.
Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry, const std::optional<CancelFlag>& cancel,
                                            const MonotonicClock& clock);
// The same on the system's monotonic clock.
Result<FileLock, LockError> lock_with_retry(File& file, LockRetry retry,
                                            const std::optional<CancelFlag>& cancel = std::nullopt);

}  // namespace platform
