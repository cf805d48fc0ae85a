// Thread names as Windows descriptions, and stacks of the asked size.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The description as other tools read it, straight from the system.
std::wstring description_of_this_thread() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so that the test program still starts on a system whose kernel32.dll
    // lacks the function.
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return L"(none)";
    PWSTR text = nullptr;
    if (FAILED(get(GetCurrentThread(), &text))) return L"(failed)";
    // Copied before LocalFree, since the system allocates the text and leaves the caller to free
    // it.
    std::wstring description = text == nullptr ? L"" : text;
    LocalFree(text);
    return description;
}

bool has_thread_descriptions() {
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription") != nullptr;
}

TEST(WindowsThreadName, TheDescriptionIsTheWholeName) {
    if (!has_thread_descriptions()) GTEST_SKIP() << "this system has no thread descriptions";
    struct Case {
        std::string given;
        std::wstring described;
        std::string shown;
    };
    const Case cases[] = {
        {"savoli-my-cloud", L"savoli-my-cloud", "savoli-my-cloud"},
        // Longer than the 15 bytes Linux keeps: Windows keeps it all.
        {"savoli-session-validation", L"savoli-session-validation", "savoli-session-validation"},
        {"savoli-employee-access", L"savoli-employee-access", "savoli-employee-access"},
        // Thai letters, three bytes each, past byte 15.
        {"savoli-\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA", L"savoli-\u0E17\u0E14\u0E2A",
         "savoli-\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA"},
    };
    for (const Case& c : cases) {
        std::wstring described;
        std::string shown;
        // The thread writes both strings through references to this iteration's locals. join()
        // ends it before they are read, so they need no lock.
        auto thread = platform::start_named_thread(c.given, [&] {
            described = description_of_this_thread();
            shown = platform::current_thread_name();
        });
        ASSERT_TRUE(thread) << thread.error().message;
        thread->join();
        EXPECT_EQ(described, c.described) << c.given;
        EXPECT_EQ(shown, c.shown) << c.given;
    }
}

TEST(WindowsDetachedNamedThread, RunsWithItsNameAndTheStackItReserved) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        std::wstring name;
        std::size_t stack = 0;
    };
    // Above the default reservation of 2 MiB, so that the size shows it was applied.
    for (std::size_t asked : {std::size_t{1} << 20, std::size_t{16} << 20}) {
        // Shared with the thread because nothing joins a detached one: it may still be leaving its
        // function when this iteration ends, and its own copy of the pointer keeps the mutex alive
        // until then.
        auto seen = std::make_shared<Seen>();
        ASSERT_TRUE(platform::start_detached_named_thread("savoli-hub-deepseek", asked, [seen] {
            std::lock_guard lock(seen->mutex);
            seen->name = description_of_this_thread();
            seen->stack = platform::current_thread_stack_bytes();
            seen->ran = true;
            seen->done.notify_all();
        }));
        std::unique_lock lock(seen->mutex);
        // The predicate covers a thread that finished before the wait began, whose notification
        // nobody heard, and spurious wake-ups. ran is set under the same mutex as name and stack,
        // so both are complete once it is seen.
        seen->done.wait(lock, [&] { return seen->ran; });
        if (has_thread_descriptions()) {
            EXPECT_EQ(seen->name, L"savoli-hub-deepseek");
        }
        // At least, not exactly, as the system may round the reservation up. 16 << 20 is 16777216
        // bytes, which a stack of the 2 MiB default could not meet.
        EXPECT_GE(seen->stack, asked);
    }
}

}  // namespace
