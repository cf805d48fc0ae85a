// Where the Windows random bytes come from: ProcessPrng, the generator that
// BCryptGenRandom itself draws on, where the system has it, else
// BCryptGenRandom's system-preferred generator.
#pragma once

#include <windows.h>

#include <span>

#include "platform/result.h"

namespace platform::windows {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T count);

// bcryptprimitives.dll's ProcessPrng, or null where the system has none
// (Windows before 10, and Wine 8, which has no bcryptprimitives.dll).
ProcessPrngFunction process_prng();

// Fills `out` from `prng`, or from BCryptGenRandom when it is null.
Status<> fill_random_from(ProcessPrngFunction prng, std::span<unsigned char> out);

}  // namespace platform::windows
