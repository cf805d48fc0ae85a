// The Windows side of the random source: the system-preferred generator of
// BCryptGenRandom, which needs no algorithm handle.
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "windows_error.h"

namespace platform {

Status<> fill_random(std::span<unsigned char> out) {
    constexpr std::size_t max_call_bytes = ULONG{1} << 30;
    while (!out.empty()) {
        const auto count = static_cast<ULONG>(std::min(out.size(), max_call_bytes));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return fail(windows_error("BCryptGenRandom", RtlNtStatusToDosError(status)));
        out = out.subspan(count);
    }
    return {};
}

}  // namespace platform
