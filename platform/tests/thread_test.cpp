/*
 * Checks how threads are started with a name, and for detached ones with a stack size. Names are
 * read back on the new thread, both from the kernel and through the library, and compared after
 * the thread has reported. Joined threads report through locals of the test; the detached one
 * needs shared state, since nothing can join it. Cutting long names and wording a start failure
 * are also tested without a thread.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "result_checks.h"

namespace {

// The name as the kernel shows it to other tools.
std::string comm_of_this_thread() {
    // gettid() names the calling thread, so this must run on the thread under test. getline()
    // drops the line end that the kernel adds.
    std::ifstream comm("/proc/self/task/" + std::to_string(gettid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

struct NameCase {
    std::string given;
    std::string shown;
};

// gtest finds this by argument lookup and uses it to show the parameter, instead of dumping the
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.given << '"'; }

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNameTest, TheThreadCarriesItsNameCutToFifteenBytes) {
    const auto& [given, shown] = GetParam();
    std::string seen_by_kernel;
    std::string seen_by_library;
    auto thread = platform::start_named_thread(given, [&] {
        seen_by_kernel = comm_of_this_thread();
        seen_by_library = platform::current_thread_name();
    });
    ASSERT_TRUE(succeeded(thread));
    // The work writes to locals by reference, so join() must come before they are read or go out
    // of scope.
    thread->join();
    EXPECT_EQ(seen_by_kernel, shown);
    EXPECT_EQ(seen_by_library, shown);
}

// Linux keeps 15 bytes of a thread name plus a NUL. "savoli-" is 7 bytes, so three Thai letters
// make 16 and the last is dropped whole, leaving 13. With "savoli-abc" two of the two-byte letters
// fit, giving 14.
INSTANTIATE_TEST_SUITE_P(
    Names, ThreadNameTest,
    ::testing::Values(NameCase{"savoli-cloud", "savoli-cloud"},
                      NameCase{"savoli-my-cloud", "savoli-my-cloud"},                // exactly 15 bytes
                      NameCase{"savoli-session-validation", "savoli-session-"},
                      NameCase{"savoli-\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA", "savoli-\xE0\xB8\x97\xE0\xB8\x94"},  // Thai letters, 3 bytes each
                      NameCase{"savoli-ab\xC3\xA9\xC3\xA9\xC3\xA9", "savoli-ab\xC3\xA9\xC3\xA9\xC3\xA9"},      // 15 bytes of two-byte letters
                      NameCase{"savoli-abc\xC3\xA9\xC3\xA9\xC3\xA9", "savoli-abc\xC3\xA9\xC3\xA9"}));          // the third would end at 16

TEST(ThreadName, Utf8PrefixNeverEndsInsideACharacter) {
    const std::string text = "\xE0\xB8\x97\xE0\xB8\x94";  // two three-byte letters
    EXPECT_EQ(platform::utf8_prefix(text, 6), text);
    // Byte 5 lies inside the second letter, so the cut falls back to 3. A limit of 2 is inside the
    // first letter and leaves nothing.
    EXPECT_EQ(platform::utf8_prefix(text, 5), "\xE0\xB8\x97");
    EXPECT_EQ(platform::utf8_prefix(text, 3), "\xE0\xB8\x97");
    EXPECT_EQ(platform::utf8_prefix(text, 2), "");
}

TEST(ThreadName, MoveOnlyWorkRunsOnTheNewThread) {
    auto payload = std::make_unique<int>(41);
    int result = 0;
    // The captured unique_ptr makes this lambda impossible to copy, so the library must move the
    // work all the way to the thread.
    auto thread = platform::start_named_thread("savoli-job", [p = std::move(payload), &result] { result = *p + 1; });
    ASSERT_TRUE(succeeded(thread));
    thread->join();
    EXPECT_EQ(result, 42);
}

TEST(ThreadName, AStartFailureBecomesTheSystemText) {
    // The runtime's own words ("thread: ...") stay out of what the user reads.
    const std::system_error error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    // what() of this exception would begin with "thread: "; the expected message comes from the
    // error code alone, EAGAIN, which is 11 on Linux.
    const platform::Error shown = platform::thread_start_error(error);
    EXPECT_EQ(shown.message, "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(shown.call, "std::thread");
}

}  // namespace

namespace {

TEST(DetachedNamedThread, RunsWithItsNameAndTheStackItAskedFor) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        std::string name;
        std::size_t stack = 0;
    };
    // Above the system's default of 8 MiB, so that the size shows it was
    // applied; the C library may hand out a larger cached stack.
    for (std::size_t asked : {std::size_t{2} << 20, std::size_t{16} << 20}) {
        SCOPED_TRACE(asked);
        // Owned by both the test and the thread. The thread still has to unlock the mutex after
        // the test may have woken, so a local could be destroyed too early.
        auto seen = std::make_shared<Seen>();
        ASSERT_TRUE(succeeded(platform::start_detached_named_thread("savoli-hub-deepseek", asked, [seen] {
            std::lock_guard lock(seen->mutex);
            seen->name = comm_of_this_thread();
            seen->stack = platform::current_thread_stack_bytes();
            seen->ran = true;
            seen->done.notify_all();
        })));
        std::unique_lock lock(seen->mutex);
        // The predicate covers a thread that finished before the wait began, as well as spurious
        // wake-ups.
        seen->done.wait(lock, [&] { return seen->ran; });
        EXPECT_EQ(seen->name, "savoli-hub-deep");
        EXPECT_GE(seen->stack, asked);
    }
}

}  // namespace
