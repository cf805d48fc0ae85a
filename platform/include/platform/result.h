// Result<T, E>: the value of a fallible operation, or the error that stopped it.
// Errors are values; nothing here throws across a module boundary.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// A short fixed English sentence, or the operating system's own text.
struct Error {
    Error() = default;
    // Built from its text, so that `fail(prefix + detail)` fits a result of any
    // error type that is a text.
    explicit Error(std::string text) : message(std::move(text)) {}
    Error(std::string text, std::string failed_call) : message(std::move(text)), call(std::move(failed_call)) {}

    std::string message;
    // The system call that failed, for a developer reading a log or a test's
    // output; never part of what the user reads. Empty for the fixed texts.
    std::string call{};

    bool operator==(const Error&) const = default;
};

// "No such file or directory (os error 2)": the system's text for the code,
// then the code, with the call that failed kept beside it. Each platform layer
// gives its own codes this one shape (errno here, GetLastError in the Windows
// layer).
Error os_call_error(std::string_view call, std::string_view text, std::int64_t code);

// The shape above for an errno value that `call` returned or left behind.
Error os_error(std::string_view call, int code);

// The same for the calling thread's current errno.
Error last_os_error(std::string_view call);

template <class E>
struct Failure {
    E error;
};

// A failure of any error type: `fail(FileError{...})`, `fail(AuthError::Expired)`.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

// A failure with a fixed text: `fail(unknown_app_message)`, `fail("Bad record")`.
// A composed `std::string` takes the template above and fits the same results.
inline Failure<Error> fail(std::string_view message) { return {Error{std::string(message)}}; }
inline Failure<Error> fail(const char* message) { return {Error{message}}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
        requires std::is_constructible_v<E, F&&>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }

    const E& error() const { assert(!ok()); return std::get<1>(state_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Forwards this result's error into a result of another value type.
    Failure<E> failure() const { return {error()}; }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class F>
        requires std::is_constructible_v<E, F&&>
    Result(Failure<F> failure) : error_(std::move(failure.error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { assert(failed_); return error_; }
    Failure<E> failure() const { return {error()}; }

private:
    E error_{};
    bool failed_ = false;
};

template <class E = Error>
using Status = Result<void, E>;

}  // namespace platform
