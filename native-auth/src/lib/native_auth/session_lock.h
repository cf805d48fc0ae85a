// "session.lock": the lock that serialises the sign-in steps of every
// process of one user that read, spend or delete the stored tokens.
#pragma once

#include <filesystem>

#include "native_auth/auth_error.h"
#include "platform/cancel.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/result.h"

namespace native_auth {

// Holding one means holding the lock; dropping it releases the lock.
struct SessionLock {
    platform::FileLock lock;
};

// LOCALAPPDATA + "Savoli/NativeAuth", not yet created.
platform::Result<std::filesystem::path, AuthError> native_auth_dir();

// Creates the folder if needed and opens "session.lock" in it, refusing links,
// reparse points and directories.
platform::Result<platform::File, AuthError> open_session_lock(const std::filesystem::path& folder);

// Retries every 25 ms for up to 10 s; stops with Cancelled when `cancel` is raised.
platform::Result<SessionLock, AuthError> lock_session_wait(const platform::CancelFlag& cancel);

// One attempt.
platform::Result<SessionLock, AuthError> try_lock_session();

}  // namespace native_auth
