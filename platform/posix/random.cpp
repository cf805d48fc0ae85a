// The Linux side of the random source: getrandom(2), which blocks only until
// the kernel's pool is first seeded and never fails for lack of descriptors.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

Status<> fill_random(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error("getrandom"));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace platform
