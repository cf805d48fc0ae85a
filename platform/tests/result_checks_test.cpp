/*
 * Pins the message that succeeded() gives for a failed Result or Status, and the way gtest prints
 * a result. Errors of several types are built by hand, passed through succeeded(), and the text is
 * compared word for word. Most outcomes are kept as AssertionResult values, so that a failed check
 * can be inspected without failing the test that looks at it.
 */
#include "result_checks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/files.h"
#include "platform/https.h"

namespace {

using platform::FileError;
using platform::FileErrorKind;
using platform::Result;
using platform::https::IoKind;
using platform::https::TransportError;
using platform::https::TransportErrorKind;

platform::Status<> refused_record() { return platform::fail("Bad record"); }

TEST(ResultChecks, AFailedCheckShowsTheError) {
    // The inner EXPECT_TRUE fails on purpose. The outer macro intercepts that failure and passes
    // only if it is the single one raised and its text contains the given string.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(succeeded(refused_record())), "Actual: false (failed: \"Bad record\")");
}

TEST(ResultChecks, EachErrorTypeIsShownWithItsText) {
    struct Case {
        std::string name;
        // Holds the finished outcome, so one table can mix Result types that have nothing else in
        // common.
        testing::AssertionResult checked;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain error", succeeded(refused_record()), "failed: \"Bad record\""},
        {"file error",
         succeeded(Result<int, FileError>(platform::fail(platform::file_error("open", ENOENT)))),
         "failed: kind " + std::to_string(static_cast<int>(FileErrorKind::NotFound)) +
             ": \"No such file or directory (os error 2)\" from open"},
        {"system error", succeeded(Result<int>(platform::fail(platform::os_error("mkdir", ENOTDIR)))),
         "failed: \"Not a directory (os error 20)\" from mkdir"},
        {"transport error",
         succeeded(Result<int, TransportError>(
             platform::fail(TransportError{TransportErrorKind::Io, IoKind::ConnectionReset, "reset by peer"}))),
         "failed: kind " + std::to_string(static_cast<int>(TransportErrorKind::Io)) + ", io " +
             std::to_string(static_cast<int>(IoKind::ConnectionReset)) + ": \"reset by peer\""},
        {"text error", succeeded(Result<int, std::string>(platform::fail(std::string("busy")))), "failed: \"busy\""},
        {"code without a text",
         succeeded(Result<int, platform::ReceiveError>(platform::fail(platform::ReceiveError::Closed))),
         "failed: code " + std::to_string(static_cast<int>(platform::ReceiveError::Closed))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.checked) << c.name;
        // message() is only the text attached by succeeded(), without the "Actual: false (...)"
        // that gtest puts around it in the first test.
        EXPECT_EQ(std::string(c.checked.message()), c.shown) << c.name;
    }
}

TEST(ResultChecks, ASucceededResultPassesAndPrintsItsValue) {
    const Result<int> value = 42;
    EXPECT_TRUE(succeeded(value));
    EXPECT_EQ(testing::PrintToString(value), "ok: 42");
    EXPECT_EQ(testing::PrintToString(platform::Status<>()), "ok");
}

}  // namespace
