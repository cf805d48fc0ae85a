// The sign-in worker: the one thread, "savoli-employee-access", through which
// the UI signs the employee in and out. Commands go in and events come out
// over two channels; each command carries a new generation and each event the
// generation of the last command the worker had received, so the UI applies
// only events that no later command has overridden.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native_auth/account.h"
#include "native_auth/auth_client.h"
#include "native_auth/auth_error.h"
#include "native_auth/device_sign_in.h"
#include "native_auth/session.h"
#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace auth {

enum class AuthCommand : std::uint8_t { Start = 0, Cancel = 1, SignOut = 2, Quit = 3 };

struct AuthCommandMessage {
    std::uint64_t generation = 0;
    AuthCommand command = AuthCommand::Start;
};

namespace auth_event {
struct Checking {};  // the UI's initial state only; the worker never sends it
struct SignedOut {};
struct Waiting {
    std::string verification_uri_complete;
    std::string user_code;
};
struct SignedIn {
    native_auth::Account account;
};
struct Error {
    std::string text;  // an AuthError's English message
};
}  // namespace auth_event

using AuthEvent = std::variant<auth_event::Checking, auth_event::SignedOut, auth_event::Waiting,
                               auth_event::SignedIn, auth_event::Error>;

struct AuthEventMessage {
    std::uint64_t generation = 0;
    AuthEvent event;
};

inline constexpr std::string_view kDeviceName = "Savoli Desktop";
inline constexpr std::chrono::milliseconds kCommandWait{250};
inline constexpr std::chrono::seconds kPollEvery{1};
inline constexpr std::chrono::seconds kRecheckEvery{30};

// The sign-in operations the worker drives; tests give their own.
class AuthOperations {
public:
    virtual ~AuthOperations() = default;
    virtual native_auth::SessionOutcome validate_session(native_auth::AuthClient& client) = 0;
    virtual platform::Result<native_auth::SignInPrompt, native_auth::AuthError> start_device_sign_in(
        native_auth::AuthClient& client, std::string_view device_name) = 0;
    virtual native_auth::PollOutcome poll_device_sign_in(native_auth::AuthClient& client,
                                                         const native_auth::SignInPrompt& prompt) = 0;
    virtual platform::Result<native_auth::ValidatedSession, native_auth::AuthError> revalidate_session_for(
        native_auth::AuthClient& client, const native_auth::Account& account) = 0;
    virtual platform::Status<native_auth::AuthError> sign_out(native_auth::AuthClient& client) = 0;
};

struct AuthWorkerSeam {
    std::shared_ptr<AuthOperations> operations;
    std::shared_ptr<const platform::MonotonicClock> clock;
};

AuthWorkerSeam real_auth_worker_seam();

// The UI's ends of a running worker.
struct AuthWorkerLink {
    platform::Receiver<AuthEventMessage> events;
    platform::Sender<AuthCommandMessage> commands;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;  // of the last command sent
    platform::CancelFlag cancel;                              // the worker's client's flag
};

// Holds all of a worker's ends, or none when the worker did not start.
// Releasing it quits the worker without waiting for the thread.
class AuthWorkerHandle {
public:
    AuthWorkerHandle() = default;
    explicit AuthWorkerHandle(AuthWorkerLink worker_link) : link(std::move(worker_link)) {}
    AuthWorkerHandle(AuthWorkerHandle&& other) noexcept;
    AuthWorkerHandle& operator=(AuthWorkerHandle&& other) noexcept;
    AuthWorkerHandle(const AuthWorkerHandle&) = delete;
    AuthWorkerHandle& operator=(const AuthWorkerHandle&) = delete;
    ~AuthWorkerHandle();

    bool has_worker() const { return link.has_value(); }

    std::optional<AuthWorkerLink> link;
};

// Starts the thread with a new client. The error is the system's text for
// a thread that could not start.
platform::Result<AuthWorkerHandle> start_auth_worker(AuthWorkerSeam seam = real_auth_worker_seam());

// The only way to send a command: raises the cancel flag first, so that the
// operation under way stops at its next cancellation point.
void send_auth_command(AuthWorkerHandle& handle, AuthCommand command);

// Sends Quit and lets go of every end.
void quit_auth_worker(AuthWorkerHandle& handle);

// Every queued event of the current generation, in order, without waiting;
// events of older generations are dropped.
std::vector<AuthEvent> take_current_auth_events(AuthWorkerHandle& handle);

// The thread's body; returns when Quit arrives or the command channel closes.
void run_auth_worker(native_auth::AuthClient client, platform::Receiver<AuthCommandMessage> commands,
                     platform::Sender<AuthEventMessage> events, AuthWorkerSeam seam);

}  // namespace auth
