// The Windows side of the random source (random_source.h).
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "random_source.h"
#include "windows_error.h"

namespace platform {

namespace windows {

ProcessPrngFunction process_prng() {
    // bcrypt.dll usually has it loaded already; once loaded here it stays.
    HMODULE module = GetModuleHandleW(L"bcryptprimitives.dll");
    if (module == nullptr) module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
}

Status<> fill_random_from(ProcessPrngFunction prng, std::span<unsigned char> out) {
    if (prng != nullptr) {
        if (!out.empty() && !prng(out.data(), out.size())) return fail(last_windows_error("ProcessPrng"));
        return {};
    }
    constexpr std::size_t max_call_bytes = ULONG{1} << 30;
    while (!out.empty()) {
        const auto count = static_cast<ULONG>(std::min(out.size(), max_call_bytes));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return fail(windows_error("BCryptGenRandom", RtlNtStatusToDosError(status)));
        out = out.subspan(count);
    }
    return {};
}

}  // namespace windows

Status<> fill_random(std::span<unsigned char> out) {
    // Looked up once: the module and its function last as long as the process.
    static const windows::ProcessPrngFunction prng = windows::process_prng();
    return windows::fill_random_from(prng, out);
}

}  // namespace platform
