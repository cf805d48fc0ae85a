// Whole writes into a pipe or other descriptor whose reader may be gone.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <span>

namespace platform::posix {

// Writes all of `bytes`: 0, or the errno that stopped it (EPIPE once the
// reader is gone). A write into a pipe whose reader is gone raises SIGPIPE,
// which would end the process; it is blocked for this thread during the
// write, and the one the write raised is taken before the mask is put back.
inline int write_all_without_signal(int descriptor, std::span<const unsigned char> bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);

    int code = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            code = errno;
            break;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (code == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return code;
}

}  // namespace platform::posix
