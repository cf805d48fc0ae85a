/*
 * Signs the employee in and out on a detached thread and reports the results as events. The UI
 * side numbers and queues commands, then drains the events that carry the newest number. The
 * worker checks for a session once at the start, then alternates between waiting up to 250 ms for
 * a command and doing timed work: polling a pending sign-in or rechecking the session. The two
 * sides share only the channels and the client's cancel flag; the rest of the worker's state
 * belongs to its thread and needs no lock.
 */
#include "auth/auth_worker.h"

#include <utility>

#include "platform/thread.h"

namespace auth {

namespace na = native_auth;
using platform::MonotonicInstant;

namespace {

// The na:: prefix in each body is essential: without it the call would find the member of the same
// name and recurse without end.
class RealAuthOperations final : public AuthOperations {
public:
    na::SessionOutcome validate_session(na::AuthClient& client) override { return na::validate_session(client); }
    platform::Result<na::SignInPrompt, na::AuthError> start_device_sign_in(na::AuthClient& client,
                                                                        std::string_view device_name) override {
        return na::start_device_sign_in(client, device_name);
    }
    na::PollOutcome poll_device_sign_in(na::AuthClient& client, const na::SignInPrompt& prompt) override {
        return na::poll_device_sign_in(client, prompt);
    }
    platform::Result<na::ValidatedSession, na::AuthError> revalidate_session_for(
        na::AuthClient& client, const na::Account& account) override {
        return na::revalidate_session_for(client, account);
    }
    platform::Status<na::AuthError> sign_out(na::AuthClient& client) override { return na::sign_out(client); }
};

auth_event::Error error_event(na::AuthError error) {
    return auth_event::Error{std::string(na::auth_error_message(error))};
}

class Worker {
public:
    // Both pointers in the seam must be set, because run() uses the operations and the clock at
    // once without checking them.
    Worker(na::AuthClient client, platform::Receiver<AuthCommandMessage> commands,
           platform::Sender<AuthEventMessage> events, AuthWorkerSeam seam)
        : client_(std::move(client)),
          commands_(std::move(commands)),
          events_(std::move(events)),
          operations_(std::move(seam.operations)),
          clock_(std::move(seam.clock)) {}

    void run() {
        // Runs before the first receive, so commands sent during this check wait in the queue
        // until it is done.
        check_at_start();
        for (;;) {
            auto received = platform::receive_within(commands_, *clock_, kCommandWait);
            // Only a closed channel ends the loop here. A wait that times out is the normal idle
            // case and goes on to the timed work.
            if (!received && received.error() == platform::ReceiveError::Closed) return;
            if (received) {
                // Taken over before the command is handled, so that its events carry its number.
                // If the UI sends Start as 1 and Cancel as 2, a Waiting event stamped 1 is
                // dropped, while the answer to Cancel, stamped 2, is applied.
                event_generation_ = received->generation;
                if (received->command == AuthCommand::Quit) return;
                handle(received->command);
            }
            // Also runs right after a command. Start sets the next poll to the current time, so
            // the first poll follows in the same pass.
            periodic_work();
        }
    }

private:
    MonotonicInstant now() const { return clock_->now(); }

    void send(AuthEvent event) {
        // A UI that is gone needs no events.
        (void)events_.try_send(AuthEventMessage{event_generation_, std::move(event)});
    }

    void send_access_event(const na::Account& account) {
        send(auth_event::SignedIn{account});
        signed_in_account_ = account;
    }

    // While someone is signed in, a failed or abandoned sign-in returns the
    // UI to the hub rather than to the sign-in page.
    void reannounce_or(AuthEvent otherwise) {
        if (signed_in_account_) {
            // A copy, because send_access_event assigns its argument to signed_in_account_, and a
            // reference to that same member would alias the target.
            const na::Account account = *signed_in_account_;
            send_access_event(account);
        } else {
            send(std::move(otherwise));
        }
    }

    void check_at_start() {
        // Matches the initial value of the UI's counter, so the result of this check is applied
        // unless a command has been sent in the meantime.
        event_generation_ = 0;
        client_.cancel.lower();
        auto outcome = operations_->validate_session(client_);
        // There are three results: an error, success without a session, and success with one. Only
        // the last sets the account, so after the other two recheck_session does nothing until a
        // sign-in succeeds.
        if (!outcome) {
            send(error_event(outcome.error()));
        } else if (!*outcome) {
            send(auth_event::SignedOut{});
        } else {
            held_session_ = std::move(**outcome);
            send_access_event(held_session_->account);
        }
        pending_prompt_.reset();
        next_poll_ = now();
        next_check_ = now() + kRecheckEvery;
    }

    void handle(AuthCommand command) {
        switch (command) {
            case AuthCommand::Start: start(); return;
            case AuthCommand::Cancel: cancel(); return;
            case AuthCommand::SignOut: sign_out(); return;
            case AuthCommand::Quit: return;
        }
    }

    void start() {
        // Drops the session but keeps signed_in_account_, so that a failed or cancelled attempt
        // can still announce the earlier account. The next due recheck then finds no session and
        // validates afresh.
        held_session_.reset();
        auto prompt = operations_->start_device_sign_in(client_, kDeviceName);
        if (!prompt) {
            pending_prompt_.reset();
            reannounce_or(error_event(prompt.error()));
            return;
        }
        // Has to come before the move below, since it copies two strings out of the prompt.
        send(auth_event::Waiting{prompt->verification_uri_complete, prompt->user_code});
        pending_prompt_ = std::move(*prompt);
        next_poll_ = now();
    }

    void cancel() {
        client_.cancel.raise();
        na::abandon_device_sign_in(client_);
        pending_prompt_.reset();
        // The account outlives a cancelled attempt: if one is set the UI gets SignedIn again,
        // otherwise SignedOut.
        reannounce_or(auth_event::SignedOut{});
    }

    void sign_out() {
        // Local state is cleared before the operation runs, so a failed sign-out also ends the
        // rechecks and leaves no account to announce again. The result only decides which event is
        // sent.
        pending_prompt_.reset();
        held_session_.reset();
        signed_in_account_.reset();
        auto done = operations_->sign_out(client_);
        if (done) {
            send(auth_event::SignedOut{});
        } else {
            send(error_event(done.error()));
        }
    }

    void periodic_work() {
        if (pending_prompt_ && !poll_pending()) return;
        recheck_session();
    }

    // False while the sign-in is still pending: nothing else this pass.
    bool poll_pending() {
        if (now() < next_poll_) return false;
        // Counted from before the request, so the time a slow poll takes is part of the one-second
        // interval rather than added to it.
        next_poll_ = now() + kPollEvery;
        na::PollOutcome outcome = operations_->poll_device_sign_in(client_, *pending_prompt_);
        if (outcome.kind == na::PollKind::Failed) {
            pending_prompt_.reset();
            reannounce_or(error_event(outcome.error));
            return true;
        }
        // A SignedIn result without a session is treated like a pending one: the prompt stays and
        // is polled again.
        if (outcome.kind == na::PollKind::SignedIn && outcome.session) {
            pending_prompt_.reset();
            held_session_ = std::move(*outcome.session);
            send_access_event(held_session_->account);
            // The session has just been obtained, so its first recheck is a full 30 seconds away.
            next_check_ = now() + kRecheckEvery;
            return true;
        }
        return false;
    }

    // Sends no event whatever it finds: work that needs a valid session
    // checks it again itself. A check near the token's end refreshes it.
    void recheck_session() {
        if (pending_prompt_ || !signed_in_account_ || now() < next_check_) return;
        next_check_ = now() + kRecheckEvery;
        if (!held_session_) {
            // Cancel leaves the flag raised, so it is lowered before validating again.
            client_.cancel.lower();
            auto outcome = operations_->validate_session(client_);
            // An error or an empty result leaves held_session_ empty, and the next attempt comes
            // 30 seconds later.
            if (outcome && *outcome) held_session_ = std::move(**outcome);
            return;
        }
        auto revalidated = operations_->revalidate_session_for(client_, held_session_->account);
        if (revalidated) {
            held_session_ = std::move(*revalidated);
        } else {
            // Only the session is dropped; the account stays, so the UI remains signed in. If this
            // happens at 30 s, the recheck at 60 s takes the validate_session branch above.
            held_session_.reset();
        }
    }

    na::AuthClient client_;
    platform::Receiver<AuthCommandMessage> commands_;
    platform::Sender<AuthEventMessage> events_;
    std::shared_ptr<AuthOperations> operations_;
    std::shared_ptr<const platform::MonotonicClock> clock_;

    std::uint64_t event_generation_ = 0;
    std::optional<na::SignInPrompt> pending_prompt_;
    // May be empty while signed_in_account_ is set: after Start, or after a recheck that failed.
    std::optional<na::ValidatedSession> held_session_;
    // The account last announced to the UI; only sign_out clears it.
    std::optional<na::Account> signed_in_account_;
    MonotonicInstant next_poll_{};
    MonotonicInstant next_check_{};
};

}  // namespace

AuthWorkerSeam real_auth_worker_seam() {
    return AuthWorkerSeam{
        .operations = std::make_shared<RealAuthOperations>(),
        .clock = std::make_shared<platform::SteadyClock>(),
    };
}

AuthWorkerHandle::AuthWorkerHandle(AuthWorkerHandle&& other) noexcept : link(std::move(other.link)) {
    // Moving from an optional leaves it engaged with a moved-from value. Without the reset, the
    // other handle's destructor would try to send Quit through a null generation pointer.
    other.link.reset();
}

AuthWorkerHandle& AuthWorkerHandle::operator=(AuthWorkerHandle&& other) noexcept {
    if (this != &other) {
        // The worker held so far is told to quit before its link is replaced. The self-assignment
        // test keeps a handle from ending its own worker.
        quit_auth_worker(*this);
        link = std::move(other.link);
        other.link.reset();
    }
    return *this;
}

AuthWorkerHandle::~AuthWorkerHandle() { quit_auth_worker(*this); }

platform::Result<AuthWorkerHandle> start_auth_worker(AuthWorkerSeam seam) {
    na::AuthClient client = na::new_auth_client(seam.clock);
    auto commands = platform::make_unbounded_channel<AuthCommandMessage>();
    auto events = platform::make_unbounded_channel<AuthEventMessage>();
    // Copied before the client moves into the thread, so that the handle can interrupt operations
    // running there.
    platform::CancelFlag cancel = client.cancel;

    auto thread = platform::start_named_thread(
        "savoli-employee-access",
        [client = std::move(client), receiver = std::move(commands.receiver), sender = std::move(events.sender),
         seam = std::move(seam)]() mutable {
            run_auth_worker(std::move(client), std::move(receiver), std::move(sender), std::move(seam));
        });
    if (!thread) return thread.failure();
    // Nobody joins the thread. Everything it uses was moved into the lambda, so it can outlive the
    // handle.
    thread->detach();
    return AuthWorkerHandle(AuthWorkerLink{
        .events = std::move(events.receiver),
        .commands = std::move(commands.sender),
        .generation = std::make_shared<std::atomic<std::uint64_t>>(0),
        .cancel = std::move(cancel),
    });
}

void send_auth_command(AuthWorkerHandle& handle, AuthCommand command) {
    if (!handle.link) return;
    AuthWorkerLink& link = *handle.link;
    link.cancel.raise();
    // fetch_add returns the old value, so the first command gets 1. The counter rises before the
    // command is queued, which makes earlier events stale at once and means that no answer can
    // arrive ahead of its number.
    const std::uint64_t generation = link.generation->fetch_add(1) + 1;
    // A worker that has ended takes no commands; that is not an error here.
    (void)link.commands.try_send(AuthCommandMessage{generation, command});
}

void quit_auth_worker(AuthWorkerHandle& handle) {
    // An empty handle is accepted, so quitting twice, or destroying a handle already quit, does
    // nothing.
    if (!handle.link) return;
    send_auth_command(handle, AuthCommand::Quit);
    handle.link.reset();
}

std::vector<AuthEvent> take_current_auth_events(AuthWorkerHandle& handle) {
    std::vector<AuthEvent> applied;
    if (!handle.link) return applied;
    AuthWorkerLink& link = *handle.link;
    for (auto message = link.events.try_receive(); message; message = link.events.try_receive()) {
        if (message->generation == link.generation->load()) applied.push_back(std::move(message->event));
    }
    return applied;
}

void run_auth_worker(na::AuthClient client, platform::Receiver<AuthCommandMessage> commands,
                     platform::Sender<AuthEventMessage> events, AuthWorkerSeam seam) {
    Worker worker(std::move(client), std::move(commands), std::move(events), std::move(seam));
    worker.run();
}

}  // namespace auth
