// The Windows random source: ProcessPrng where the system has it,
// BCryptGenRandom where it does not.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "platform/random.h"
#include "random_source.h"

namespace {

using platform::windows::ProcessPrngFunction;

// Writes byte i as i + count, so the buffer shows how it was asked.
BOOL WINAPI stand_in_prng(PBYTE data, SIZE_T count) {
    for (SIZE_T i = 0; i < count; ++i) data[i] = static_cast<BYTE>(i + count);
    return TRUE;
}

TEST(WindowsRandom, TheSystemsProcessPrngIsTheOneInUse) {
    // Looked up here without the layer's help.
    const HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto own = module == nullptr ? nullptr
                                       : reinterpret_cast<ProcessPrngFunction>(
                                             reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    EXPECT_EQ(platform::windows::process_prng(), own);
    RecordProperty("ProcessPrng", own != nullptr ? "present" : "absent");
}

TEST(WindowsRandom, ProcessPrngFillsTheWholeBufferInOneCall) {
    std::array<unsigned char, 100> out{};
    ASSERT_TRUE(platform::windows::fill_random_from(stand_in_prng, out).ok());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<unsigned char>(i + out.size())) << i;
    EXPECT_TRUE(platform::windows::fill_random_from(stand_in_prng, {}).ok());
}

TEST(WindowsRandom, WithoutProcessPrngBCryptGenRandomFills) {
    std::array<unsigned char, 64> a{};
    std::array<unsigned char, 64> b{};
    ASSERT_TRUE(platform::windows::fill_random_from(nullptr, a).ok());
    ASSERT_TRUE(platform::windows::fill_random_from(nullptr, b).ok());
    EXPECT_NE(a, b);
    EXPECT_NE(a, decltype(a){});
}

}  // namespace
