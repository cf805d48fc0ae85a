// A second process for the "session.lock" tests; LOCALAPPDATA comes from the
// test's environment.
//   hold   take the lock once, print "locked" or the error code, keep it until stdin closes
//   try    one attempt: exit 0 when locked, else the AuthError code
//   wait   print "waiting", wait for the lock, print "locked" or the error code
#include <cstdio>
#include <string>
#include <string_view>

#include "native_auth/session_lock.h"

namespace {

void wait_for_stdin_to_close() {
    while (std::getchar() != EOF) {
    }
}

void say(std::string_view line) {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

void report(const platform::Result<native_auth::SessionLock, native_auth::AuthError>& locked) {
    if (locked) say("locked");
    else say(std::to_string(static_cast<int>(locked.error())));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "hold") {
        auto locked = native_auth::try_lock_session();
        report(locked);
        wait_for_stdin_to_close();
        return 0;
    }
    if (mode == "try") {
        auto locked = native_auth::try_lock_session();
        return locked ? 0 : static_cast<int>(locked.error());
    }
    if (mode == "wait") {
        say("waiting");
        platform::CancelFlag never;
        auto locked = native_auth::lock_session_wait(never);
        report(locked);
        return 0;
    }
    std::fputs("usage: session_lock_helper hold | try | wait\n", stderr);
    return 64;
}
