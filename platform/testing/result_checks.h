// GoogleTest support for results: a check of a result that failed shows its
// error instead of "false".
//
//     ASSERT_TRUE(succeeded(opened));
//     // Value of: succeeded(opened)
//     //   Actual: false (failed: kind 1: "open: No such file or directory (os error 2)")
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "platform/https.h"
#include "platform/result.h"

namespace platform {

inline void PrintTo(const Error& error, std::ostream* out) { *out << ::testing::PrintToString(error.message); }

// The errors with a kind and a text (FileError, LockError, SocketError,
// CredentialError): the kind's number, then the text.
template <class E>
    requires requires(const E& error) {
        error.kind;
        error.message;
    }
void PrintTo(const E& error, std::ostream* out) {
    *out << "kind " << static_cast<int>(error.kind) << ": " << ::testing::PrintToString(error.message);
}

namespace https {

inline void PrintTo(const TransportError& error, std::ostream* out) {
    *out << "kind " << static_cast<int>(error.kind) << ", io " << static_cast<int>(error.io) << ": "
         << ::testing::PrintToString(error.detail);
}

}  // namespace https

// An error code that has no text of its own shows its number.
template <class E>
std::string failure_text(const E& error) {
    if constexpr (std::is_enum_v<E> && !requires(std::ostream& out) { out << error; }) {
        return "failed: code " + std::to_string(static_cast<long long>(error));
    } else {
        return "failed: " + ::testing::PrintToString(error);
    }
}

template <class T, class E>
void PrintTo(const Result<T, E>& result, std::ostream* out) {
    if (!result.ok()) {
        *out << failure_text(result.error());
        return;
    }
    *out << "ok";
    if constexpr (!std::is_void_v<T>) *out << ": " << ::testing::PrintToString(result.value());
}

// For a result that must have succeeded: `ASSERT_TRUE(succeeded(result))`.
template <class T, class E>
::testing::AssertionResult succeeded(const Result<T, E>& result) {
    if (result.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure_text(result.error());
}

}  // namespace platform
