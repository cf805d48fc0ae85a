// A process of its own for the session tests; LOCALAPPDATA, the service
// address and the Secret Service come from the test's environment.
//   validate  wait until stdin closes, run validate_session and print
//             "session <account id> <SHA-256 of the stored access token>",
//             "none" or "error <AuthError code>"
//   hold      take "session.lock" once, print "locked" or the error code,
//             keep it until stdin closes
#include <cstdio>
#include <string>
#include <string_view>

#include "native_auth/credential_storage.h"
#include "native_auth/session.h"
#include "native_auth/session_lock.h"
#include "platform/sha256.h"

namespace {

void wait_for_stdin_to_close() {
    while (std::getchar() != EOF) {
    }
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string code(native_auth::AuthError error) { return std::to_string(static_cast<int>(error)); }

std::string validate() {
    native_auth::AuthClient client = native_auth::new_auth_client();
    auto outcome = native_auth::validate_session(client);
    if (!outcome) return "error " + code(outcome.error());
    if (!*outcome) return "none";
    auto stored = native_auth::load_credentials();
    if (!stored) return "error " + code(stored.error());
    if (!*stored) return "none";
    return "session " + (*outcome)->account.id + " " + platform::sha256_hex((*stored)->access.view());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "validate") {
        wait_for_stdin_to_close();
        say(validate());
        return 0;
    }
    if (mode == "hold") {
        auto locked = native_auth::try_lock_session();
        say(locked ? "locked" : code(locked.error()));
        wait_for_stdin_to_close();
        return 0;
    }
    std::fputs("usage: session_probe validate | hold\n", stderr);
    return 64;
}
