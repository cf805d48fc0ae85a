#include "platform/console.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

// A write into a pipe whose reader is gone raises SIGPIPE, which would end the
// process. It is blocked for this thread during the write, and the one the
// write raised is taken before the mask is put back.
void write_all(int descriptor, std::string_view text) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);

    bool reader_gone = false;
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            reader_gone = errno == EPIPE;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (reader_gone && !sigismember(&previous, SIGPIPE)) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace platform
