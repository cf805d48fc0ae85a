/*
 * Finds or creates the lock file in the user's local application data and takes the lock on it,
 * either with retries or in one try. Both ways go through `native_auth_dir` and
 * `open_session_lock`, and both report through `lock_failure`. The file's content plays no part;
 * only the lock on it counts.
 */
#include "native_auth/session_lock.h"

#include <chrono>

#include "platform/environment.h"
#include "platform/native_path.h"
#include "platform/path_guard.h"

namespace native_auth {

using platform::fail;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSignInFolder = "Savoli/NativeAuth";
constexpr std::string_view kLockFileName = "session.lock";
// At 25 ms apart, 10 seconds leaves room for about 400 attempts.
constexpr platform::LockRetry kLockWait{std::chrono::milliseconds(25), std::chrono::seconds(10)};

// Callers can tell only a cancel from the rest. A lock that is still held elsewhere gives the same
// CredentialStoreUnavailable as a failing file system.
platform::Result<SessionLock, AuthError> lock_failure(const platform::LockError& error) {
    if (error.kind == platform::LockErrorKind::Cancelled) return fail(AuthError::Cancelled);
    return fail(AuthError::CredentialStoreUnavailable);
}

}  // namespace

platform::Result<fs::path, AuthError> native_auth_dir() {
    const auto base = platform::local_app_data();
    if (!base) return fail(AuthError::CredentialStoreUnavailable);
    return *base / platform::path_from_utf8(kSignInFolder);
}

platform::Result<platform::File, AuthError> open_session_lock(const fs::path& folder) {
    constexpr auto unavailable = AuthError::CredentialStoreUnavailable;
    if (!platform::is_absolute_path(folder)) return fail(unavailable);
    // Tested before the folders are created, so that nothing is made on the far side of a
    // redirected path.
    if (platform::has_reparse_point_up_to_root(folder)) return fail(unavailable);
    if (!platform::create_directories(folder)) return fail(unavailable);

    const fs::path lock_path = folder / platform::path_from_utf8(kLockFileName);
    const auto kind = platform::link_status(lock_path);
    // Missing passes, because the open below creates the file. A status that cannot be read does
    // not pass.
    if (!kind || *kind == platform::LinkKind::Symlink || *kind == platform::LinkKind::Directory)
        return fail(unavailable);
    // A reparse point of any other kind too.
    if (*kind != platform::LinkKind::Missing) {
        const auto own = platform::SystemLinkProbe{}.own_kind(lock_path);
        if (own && *own != platform::ReparseKind::None) return fail(unavailable);
    }

    // Opened as itself, never through a link, and never truncated: the file stays empty anyway.
    auto file = platform::File::open(lock_path, {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    if (!file) return fail(unavailable);
    // Asks the opened file rather than the path, so the answer holds for the very object that will
    // be locked, even if the path changed after the tests above.
    const auto status = file->status();
    if (!status || !status->is_regular()) return fail(unavailable);
    return std::move(file).value();
}

platform::Result<SessionLock, AuthError> lock_session_wait(const platform::CancelFlag& cancel) {
    auto folder = native_auth_dir();
    if (!folder) return folder.failure();
    // Stops before the folder or file is created; later cancels are noticed by the retry loop,
    // which is given the same flag.
    if (cancel.raised()) return fail(AuthError::Cancelled);
    auto file = open_session_lock(*folder);
    if (!file) return file.failure();
    auto locked = platform::lock_with_retry(*file, kLockWait, cancel);
    if (!locked) return lock_failure(locked.error());
    return SessionLock{std::move(locked).value()};
}

// Takes no cancel flag, which lets `sign_out` use it after raising its client's own.
platform::Result<SessionLock, AuthError> try_lock_session() {
    auto folder = native_auth_dir();
    if (!folder) return folder.failure();
    auto file = open_session_lock(*folder);
    if (!file) return file.failure();
    auto locked = platform::try_lock(*file);
    if (!locked) return lock_failure(locked.error());
    return SessionLock{std::move(locked).value()};
}

}  // namespace native_auth
