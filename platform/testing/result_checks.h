// GoogleTest support for results: a check of a result that failed shows its
// error instead of "false".
//
//     ASSERT_TRUE(succeeded(opened));
//     // Value of: succeeded(opened)
//     //   Actual: false (failed: kind 1: "No such file or directory (os error 2)" from open)
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "platform/https.h"
#include "platform/result.h"

namespace platform {

// A system error's text, then the call that failed, which the user never reads.
inline void print_text_and_call(const std::string& message, const std::string& call, std::ostream* out) {
    *out << ::testing::PrintToString(message);
    if (!call.empty()) *out << " from " << call;
}

inline void PrintTo(const Error& error, std::ostream* out) { print_text_and_call(error.message, error.call, out); }

// The errors with a kind and a text (FileError, LockError, SocketError,
// CredentialError): the kind's number, then the text.
template <class E>
    requires requires(const E& error) {
        error.kind;
        error.message;
        error.call;
    }
void PrintTo(const E& error, std::ostream* out) {
    *out << "kind " << static_cast<int>(error.kind) << ": ";
    print_text_and_call(error.message, error.call, out);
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
