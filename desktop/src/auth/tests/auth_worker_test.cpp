/*
 * Runs the auth worker on a real thread against scripted sign-in operations and a clock that moves
 * only when a test moves it, and compares the events it sends as plain strings. A typical test
 * scripts the replies, sends a command through the handle, collects the events, waits until the
 * worker is idle and only then advances time. The fake's mutex and condition variable are where
 * the two threads meet: hold flags stop the worker inside an operation, and counters record what
 * it called. The two tests at the end do without the fixture and check how the worker's loop and
 * its handle finish.
 */
#include "auth/auth_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "manual_clock.h"
#include "platform/thread.h"
#include "result_checks.h"
#include "test_system.h"

namespace auth {
namespace {

namespace na = native_auth;
using std::chrono::milliseconds;
using std::chrono::seconds;

const na::Account kAlice{"emp-001", "Alice"};
const na::Account kBob{"emp-002", "Bob"};

// Both numbers are the same for every session made here, so two sessions differ by account alone.
na::ValidatedSession session_of(const na::Account& account) { return na::ValidatedSession{account, 0, 60}; }

// The code and the link come back in the text of the Waiting event, so a change here must be
// matched in the string the polling test expects.
na::SignInPrompt prompt() { return na::SignInPrompt{"https://signin.example/approve?code=ABCD-EFGH", "ABCD-EFGH", 1}; }

na::PollOutcome signed_in(const na::Account& account) {
    return na::PollOutcome{.kind = na::PollKind::SignedIn, .session = session_of(account), .error = {}};
}
na::PollOutcome poll_failed(na::AuthError error) {
    return na::PollOutcome{.kind = na::PollKind::Failed, .session = std::nullopt, .error = error};
}

// Scripted sign-in operations. An empty script answers: no session, a failed
// start, keep polling, a failed re-check, a successful sign-out.
class FakeOperations final : public AuthOperations {
public:
    na::SessionOutcome validate_session(na::AuthClient& client) override {
        std::lock_guard lock(mutex_);
        ++validations;
        // Records the flag as it was on entry, which lets a test tell whether the worker lowered
        // it before it asked for a validation.
        validate_saw_cancel.push_back(client.cancel.raised());
        // This runs on the worker's thread, so the name read here is the worker's and not the
        // test's.
        thread_names.push_back(platform::current_thread_name());
        changed_.notify_all();
        // The default is a success that holds no session, which is not the same as a failed check:
        // the first is announced as SignedOut, the second as an Error.
        return take(validate_replies, na::SessionOutcome(std::optional<na::ValidatedSession>()));
    }
    platform::Result<na::SignInPrompt, na::AuthError> start_device_sign_in(na::AuthClient& client,
                                                                        std::string_view device_name) override {
        // A unique_lock, because the wait below has to release the mutex while the operation is
        // held.
        std::unique_lock lock(mutex_);
        client.cancel.lower();  // as the real one does
        ++starts;
        device_names.emplace_back(device_name);
        // Set before the notify, so that a test in await finds it true when it wakes and knows the
        // worker is inside this call.
        in_start = true;
        changed_.notify_all();
        // With hold_start false the condition already holds and the call goes straight on. While
        // it is held the mutex is free, so the test can send commands and change the script.
        changed_.wait(lock, [&] { return !hold_start; });
        in_start = false;
        // Taken only after the hold ends, so a reply scripted while the call was held still
        // counts.
        return take(start_replies, platform::Result<na::SignInPrompt, na::AuthError>(
                                       platform::fail(na::AuthError::ServiceUnavailable)));
    }
    na::PollOutcome poll_device_sign_in(na::AuthClient& client, const na::SignInPrompt& p) override {
        std::unique_lock lock(mutex_);
        ++polls;
        polled_codes.push_back(p.user_code);
        in_poll = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_poll; });
        in_poll = false;
        // Looked at after the hold and before the script, so a cancel that came during the hold
        // wins and any scripted reply stays in the queue for a later poll.
        if (client.cancel.raised()) return poll_failed(na::AuthError::Cancelled);
        return take(poll_replies, na::PollOutcome{});
    }
    platform::Result<na::ValidatedSession, na::AuthError> revalidate_session_for(
        na::AuthClient&, const na::Account& account) override {
        std::lock_guard lock(mutex_);
        // The accounts double as the count of re-checks: rechecks() is the size of this list.
        revalidated_for.push_back(account);
        changed_.notify_all();
        return take(revalidate_replies, platform::Result<na::ValidatedSession, na::AuthError>(
                                            platform::fail(na::AuthError::ServiceUnavailable)));
    }
    platform::Status<na::AuthError> sign_out(na::AuthClient& client) override {
        std::lock_guard lock(mutex_);
        ++sign_outs;
        client.cancel.raise();  // as the real one does
        changed_.notify_all();
        return take(sign_out_replies, platform::Status<na::AuthError>());
    }

    // Runs `change` under the lock, then wakes held operations.
    void script(const std::function<void(FakeOperations&)>& change) {
        {
            // The lock ends with this block, before the notify, so a woken operation does not run
            // straight into a mutex that is still held.
            std::lock_guard lock(mutex_);
            change(*this);
        }
        // A held operation sleeps on changed_ and looks at its hold flag again only when woken, so
        // clearing the flag without this call would leave the worker stuck.
        changed_.notify_all();
    }

    // Waits (within a generous real limit) until `ready` holds under the lock.
    bool await(const std::function<bool(const FakeOperations&)>& ready) {
        // `ready` runs with the mutex held, so it must not call script, read or await, which would
        // lock the same non-recursive mutex again.
        std::unique_lock lock(mutex_);
        // wait_for returns what the condition gives at the end, so false means the state had still
        // not come after 20 seconds.
        return changed_.wait_for(lock, seconds(20), [&] { return ready(*this); });
    }

    // Callers have to spell out T, since it cannot be deduced from a lambda through std::function.
    // A value type gives a copy that stays valid once the lock is gone.
    template <class T>
    T read(const std::function<T(const FakeOperations&)>& get) {
        std::lock_guard lock(mutex_);
        return get(*this);
    }

    // These members are public but belong to mutex_ once a worker runs: tests change them through
    // script and look at them through await or read. Each call of an operation uses up one reply
    // from the front of its queue.
    std::deque<na::SessionOutcome> validate_replies;
    std::deque<platform::Result<na::SignInPrompt, na::AuthError>> start_replies;
    std::deque<na::PollOutcome> poll_replies;
    std::deque<platform::Result<na::ValidatedSession, na::AuthError>> revalidate_replies;
    std::deque<platform::Status<na::AuthError>> sign_out_replies;

    int validations = 0, starts = 0, polls = 0, sign_outs = 0;
    std::vector<bool> validate_saw_cancel;
    std::vector<std::string> thread_names, device_names, polled_codes;
    std::vector<na::Account> revalidated_for;
    // The tests set the hold flags; the operations set the in flags while they are in, or just
    // past, their wait.
    bool hold_start = false, in_start = false, hold_poll = false, in_poll = false;

private:
    // The caller must hold mutex_. T is deduced from both arguments, so the default has to be of
    // exactly the queue's element type, which is why the callers build it in full.
    template <class T>
    static T take(std::deque<T>& replies, T otherwise) {
        if (replies.empty()) return otherwise;
        // Moved out before the pop, which destroys the front element.
        T reply = std::move(replies.front());
        replies.pop_front();
        return reply;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

// std::visit needs an overload for every alternative, so a new kind of event stops the build here
// until it is given a text.
std::string describe(const AuthEvent& event) {
    struct Describe {
        std::string operator()(const auth_event::Checking&) const { return "Checking"; }
        std::string operator()(const auth_event::SignedOut&) const { return "SignedOut"; }
        std::string operator()(const auth_event::Waiting& w) const {
            return "Waiting " + w.user_code + " " + w.verification_uri_complete;
        }
        std::string operator()(const auth_event::SignedIn& s) const { return "SignedIn " + s.account.id; }
        std::string operator()(const auth_event::Error& e) const { return "Error " + e.text; }
    };
    return std::visit(Describe{}, event);
}

// The worker is started by start() and not in a SetUp, because the reply to its first validation
// must be known beforehand. The worker's seam and the fixture share the same operations and clock,
// which is how a test steers a thread that is already running.
class AuthWorkerTest : public ::testing::Test {
protected:
    void start(na::SessionOutcome at_start) {
        // Scripted before the thread exists: the worker validates as soon as it starts and would
        // otherwise take the default answer.
        ops->script([&](FakeOperations& f) { f.validate_replies.push_back(std::move(at_start)); });
        auto started = start_auth_worker(AuthWorkerSeam{ops, clock});
        ASSERT_TRUE(succeeded(started));
        handle = std::move(*started);
    }

    // Takes the first event out of the way and settles, so what follows sees only later events and
    // counts its seconds from an idle worker.
    void start_signed_in() {
        start(std::optional<na::ValidatedSession>(session_of(kAlice)));
        EXPECT_EQ(events(1), std::vector<std::string>{"SignedIn emp-001"});
        settle();
    }

    // Once the test has seen what the worker sent for a command, returns when
    // the worker is back in its wait, so that time moves only between passes.
    void settle() { ASSERT_TRUE(clock->await_any_wait()); }

    // The applied events, once `count` of them have come (or 20 s of real
    // time passed, for a worker that hangs).
    std::vector<std::string> events(std::size_t count) {
        std::vector<std::string> seen;
        // 20,000 rounds with a sleep of 1 ms make the 20 seconds. One take can bring several
        // events, so the result may be longer than `count`, and comparing it with a one-element
        // list also catches an extra event that came along.
        for (int i = 0; i < 20'000 && seen.size() < count; ++i) {
            for (const auto& event : take_current_auth_events(handle)) seen.push_back(describe(event));
            // Real time, since the manual clock does not move while a test waits here.
            if (seen.size() < count) std::this_thread::sleep_for(milliseconds(1));
        }
        return seen;
    }

    // Lets `by` pass; returns once the worker has done what fell due and
    // waits for commands again. Then nothing it sent is still on its way.
    void pass(platform::MonotonicDuration by) {
        clock->advance(by);
        ASSERT_TRUE(clock->await_wait(kCommandWait));
    }

    int polls() { return ops->read<int>([](const FakeOperations& f) { return f.polls; }); }
    // Counts only re-checks of a session the worker still holds. A check that starts afresh goes
    // through validate_session and shows up in `validations`, so tests that expect no check at all
    // look at both.
    std::size_t rechecks() {
        return ops->read<std::size_t>([](const FakeOperations& f) { return f.revalidated_for.size(); });
    }

    std::shared_ptr<FakeOperations> ops = std::make_shared<FakeOperations>();
    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    // Declared last and so destroyed first: releasing the handle tells the worker to quit while
    // the fixture still has its operations and clock.
    AuthWorkerHandle handle;
};

TEST_F(AuthWorkerTest, StartUpCheckIsTheFirstEventWithGenerationZero) {
    struct Case { na::SessionOutcome outcome; std::string event; };
    Case cases[] = {
        {std::optional<na::ValidatedSession>(), "SignedOut"},
        {std::optional<na::ValidatedSession>(session_of(kAlice)), "SignedIn emp-001"},
        {platform::fail(na::AuthError::ServiceUnavailable),
         "Error Authentication service unavailable; access is locked"},
    };
    // Not const, because each outcome is moved into start; only the event text is used after that.
    for (auto& c : cases) {
        SCOPED_TRACE(c.event);
        // A new fake for each case, so that thread_names.at(0) below is this case's worker and not
        // the first one's.
        ops = std::make_shared<FakeOperations>();
        start(std::move(c.outcome));
        EXPECT_EQ(events(1), std::vector<std::string>{c.event});
        // Only commands raise the generation, and none has been sent yet.
        EXPECT_EQ(handle.link->generation->load(), 0u);
        std::string name = ops->read<std::string>([](const FakeOperations& f) { return f.thread_names.at(0); });
        EXPECT_EQ(name, platform_test::shown_thread_name("savoli-employee-access"));
        handle = AuthWorkerHandle();
    }
}

TEST_F(AuthWorkerTest, StartPollsAtOnceThenEverySecondUntilSignedIn) {
    start(std::optional<na::ValidatedSession>());
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    settle();
    // Scripted before the command is sent, or the worker could find the queue empty and report a
    // failed start.
    ops->script([](FakeOperations& f) { f.start_replies.push_back(prompt()); });

    send_auth_command(handle, AuthCommand::Start);
    EXPECT_EQ(events(1), std::vector<std::string>{"Waiting ABCD-EFGH https://signin.example/approve?code=ABCD-EFGH"});
    // The clock has not moved since the command, so this first poll was due at once and not after
    // a second.
    ASSERT_TRUE(ops->await([](const FakeOperations& f) { return f.polls == 1; }));
    EXPECT_EQ(ops->read<std::string>([](const FakeOperations& f) { return f.device_names.at(0); }), "Savoli Desktop");
    settle();

    // Three steps of 250 ms make 750 ms, still short of the second poll. The fourth step, below,
    // reaches 1000 ms and brings it.
    for (int i = 0; i < 3; ++i) pass(milliseconds(250));
    EXPECT_EQ(polls(), 1);
    pass(milliseconds(250));
    EXPECT_EQ(polls(), 2);

    // The first two polls found an empty script and so kept the attempt open; the third takes this
    // reply.
    ops->script([](FakeOperations& f) { f.poll_replies.push_back(signed_in(kAlice)); });
    pass(seconds(1));
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedIn emp-001"});
    // Five seconds would bring five more polls if the attempt were still open.
    pass(seconds(5));
    EXPECT_EQ(polls(), 3);  // nothing is pending any more
}

TEST_F(AuthWorkerTest, ARecheckEveryThirtySecondsSendsNoEvent) {
    start_signed_in();
    // One reply only: the re-check at 30 seconds succeeds with it, and the one at 60 seconds finds
    // the queue empty and fails.
    ops->script([](FakeOperations& f) { f.revalidate_replies.push_back(session_of(kAlice)); });
    // 29 seconds bring nothing; the one more second that follows makes the 30.
    pass(seconds(29));
    EXPECT_EQ(rechecks(), 0u);
    pass(seconds(1));
    EXPECT_EQ(rechecks(), 1u);

    // A failed re-check forgets the session: the next validates afresh,
    // with the cancel flag lowered, and still nothing is sent.
    pass(seconds(30));
    EXPECT_EQ(rechecks(), 2u);
    // Raised by hand to give the check below its meaning: without this the flag would read false
    // whether or not the worker lowers it before validating.
    handle.link->cancel.raise();
    ops->script([](FakeOperations& f) {
        f.validate_replies.push_back(std::optional<na::ValidatedSession>(session_of(kBob)));
    });
    pass(seconds(30));
    // Still two at 90 seconds, because this check went through validate_session, which now answers
    // with Bob.
    EXPECT_EQ(rechecks(), 2u);
    EXPECT_EQ(ops->read<std::vector<bool>>([](const FakeOperations& f) { return f.validate_saw_cancel; }),
              (std::vector<bool>{false, false}));
    pass(seconds(30));
    // The re-checks were at 30, 60 and 120 seconds, for Alice, Alice and Bob: the last one uses
    // the session that the fresh validation brought.
    auto accounts = ops->read<std::vector<na::Account>>([](const FakeOperations& f) { return f.revalidated_for; });
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].id, kAlice.id);
    EXPECT_EQ(accounts[2].id, kBob.id);
    EXPECT_TRUE(take_current_auth_events(handle).empty());
}

TEST_F(AuthWorkerTest, ADeniedPollEndsTheAttempt) {
    start(std::optional<na::ValidatedSession>());
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    // Both replies go in together, since the first poll follows the start at once and leaves no
    // moment to script it in between.
    ops->script([](FakeOperations& f) {
        f.start_replies.push_back(prompt());
        f.poll_replies.push_back(poll_failed(na::AuthError::AccessDenied));
    });
    send_auth_command(handle, AuthCommand::Start);
    // Two events come, the Waiting and then the Error, and only the last is of interest here.
    EXPECT_EQ(events(2).back(), "Error Employee access denied");
    settle();
    // Two seconds would bring two more polls if the denied attempt were still pending.
    pass(seconds(1));
    pass(seconds(1));
    EXPECT_EQ(polls(), 1);
    pass(seconds(30));
    EXPECT_EQ(rechecks(), 0u);  // nobody is signed in
}

TEST_F(AuthWorkerTest, ACancelBeforeTheWaitingEventArrivedDropsIt) {
    start(std::optional<na::ValidatedSession>());
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    ops->script([](FakeOperations& f) {
        // The start succeeds, so a Waiting event is really made; holding the call makes sure that
        // happens only after the Cancel has been sent.
        f.start_replies.push_back(prompt());
        f.hold_start = true;
    });
    send_auth_command(handle, AuthCommand::Start);
    // Without this wait the Cancel could be sent before the worker had even taken the Start, and
    // the case would not be tested.
    ASSERT_TRUE(ops->await([](const FakeOperations& f) { return f.in_start; }));
    send_auth_command(handle, AuthCommand::Cancel);
    // Start made it 1 and Cancel 2. What the held start still sends belongs to generation 1 and is
    // no longer applied.
    EXPECT_EQ(handle.link->generation->load(), 2u);
    ops->script([](FakeOperations& f) { f.hold_start = false; });
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    settle();
    pass(seconds(1));
    // A baseline instead of a fixed number, as the test does not depend on whether a poll ran
    // before the worker took the Cancel.
    const int after_cancel = polls();
    pass(seconds(1));
    EXPECT_EQ(polls(), after_cancel);
    EXPECT_TRUE(take_current_auth_events(handle).empty());
}

TEST_F(AuthWorkerTest, ACancelDuringAPollStopsItAndItsOutcomeIsDropped) {
    start(std::optional<na::ValidatedSession>());
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    ops->script([](FakeOperations& f) {
        f.start_replies.push_back(prompt());
        f.hold_poll = true;
    });
    send_auth_command(handle, AuthCommand::Start);
    EXPECT_EQ(events(1).size(), 1u);  // Waiting
    // Makes sure the worker is inside the poll, so that the Cancel reaches it there and not
    // between two polls.
    ASSERT_TRUE(ops->await([](const FakeOperations& f) { return f.in_poll; }));
    send_auth_command(handle, AuthCommand::Cancel);
    ops->script([](FakeOperations& f) { f.hold_poll = false; });
    // The poll ends "Sign-in cancelled" under generation 1; only the Cancel's
    // answer is applied.
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    settle();
    pass(seconds(1));
    // An outcome of the cancelled poll that slipped past the generation check would turn up here.
    EXPECT_TRUE(take_current_auth_events(handle).empty());
}

TEST_F(AuthWorkerTest, WhileSignedInAFailedOrAbandonedSignInReannouncesTheAccount) {
    // Three attempts end in three ways: a start that fails, a Cancel, and a poll that fails as
    // expired. Each time the account is announced again, with no Error or SignedOut.
    start_signed_in();
    send_auth_command(handle, AuthCommand::Start);  // the empty script makes it fail
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedIn emp-001"});

    ops->script([](FakeOperations& f) { f.start_replies.push_back(prompt()); });
    send_auth_command(handle, AuthCommand::Start);
    EXPECT_EQ(events(1).size(), 1u);
    send_auth_command(handle, AuthCommand::Cancel);
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedIn emp-001"});

    ops->script([](FakeOperations& f) {
        f.start_replies.push_back(prompt());
        f.poll_replies.push_back(poll_failed(na::AuthError::Expired));
    });
    send_auth_command(handle, AuthCommand::Start);
    // The Waiting event comes first, then the account in place of an error for the expired
    // attempt.
    EXPECT_EQ(events(2).back(), "SignedIn emp-001");
    settle();
    // No re-check while a sign-in was pending, and the held session was
    // dropped by Start: the next re-check validates afresh.
    pass(seconds(30));
    EXPECT_EQ(rechecks(), 0u);
    // One validation at start-up and one for the re-check that fell due in this pass.
    EXPECT_EQ(ops->read<int>([](const FakeOperations& f) { return f.validations; }), 2);
}

TEST_F(AuthWorkerTest, SignOutDropsAPendingSignInAndReportsItsOutcome) {
    start(std::optional<na::ValidatedSession>());
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    ops->script([](FakeOperations& f) {
        f.start_replies.push_back(prompt());
        // Only the first sign-out fails; the second finds the queue empty and gets the default
        // success.
        f.sign_out_replies.push_back(platform::fail(na::AuthError::CredentialStoreUnavailable));
    });
    send_auth_command(handle, AuthCommand::Start);
    EXPECT_EQ(events(1).size(), 1u);
    send_auth_command(handle, AuthCommand::SignOut);
    EXPECT_EQ(events(1), std::vector<std::string>{"Error OS credential store unavailable"});
    settle();
    // The first poll may or may not have run before the SignOut was taken, so the count is
    // compared with itself.
    const int polled = polls();
    pass(seconds(1));
    EXPECT_EQ(polls(), polled);

    // A failed sign-out does not block another: this one reaches the operations again, which makes
    // two calls.
    send_auth_command(handle, AuthCommand::SignOut);
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    EXPECT_EQ(ops->read<int>([](const FakeOperations& f) { return f.sign_outs; }), 2);
}

TEST_F(AuthWorkerTest, SigningOutEndsTheRechecks) {
    start_signed_in();
    send_auth_command(handle, AuthCommand::SignOut);
    EXPECT_EQ(events(1), std::vector<std::string>{"SignedOut"});
    settle();
    // Two passes of 30 seconds cover two re-checks. Neither count may grow, which rules out a
    // re-check of the old session as well as a fresh validation.
    pass(seconds(30));
    pass(seconds(30));
    EXPECT_EQ(rechecks(), 0u);
    EXPECT_EQ(ops->read<int>([](const FakeOperations& f) { return f.validations; }), 1);
}

// The worker's body on a thread of the test's own, to see it end.
TEST(RunAuthWorker, QuitOrAClosedCommandChannelEndsItWithoutAnEvent) {
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(testing::Message() << "quit: " << quit);
        auto ops = std::make_shared<FakeOperations>();
        auto clock = std::make_shared<dev::ManualClock>();
        auto commands = platform::make_unbounded_channel<AuthCommandMessage>();
        auto events = platform::make_unbounded_channel<AuthEventMessage>();
        std::thread worker([&] {
            run_auth_worker(na::new_auth_client(), std::move(commands.receiver), std::move(events.sender),
                            AuthWorkerSeam{ops, clock});
        });
        // Blocks until the start-up check is reported, so the loop is known to be running before
        // it is told to end.
        auto first = events.receiver.receive();
        EXPECT_TRUE(succeeded(first));
        if (!first) continue;
        EXPECT_EQ(first->generation, 0u);
        if (quit) {
            ASSERT_TRUE(succeeded(commands.sender.try_send(AuthCommandMessage{7, AuthCommand::Quit})));
        } else {
            commands.sender.close();
        }
        // Returns only when the worker's body has returned; a loop that missed the Quit or the
        // closed channel would hang here.
        worker.join();
        // The channel hands out what is left in it before it reports Closed. Closed at once
        // therefore shows both that no further event was sent and that the worker's sender is
        // gone.
        auto after = events.receiver.try_receive();
        EXPECT_FALSE(after);
        if (after) continue;
        EXPECT_EQ(after.error(), platform::ReceiveError::Closed);
    }
}

TEST(AuthWorkerHandle, ReleasingItSendsQuitAndAHandleWithoutAWorkerSendsNothing) {
    auto commands = platform::make_unbounded_channel<AuthCommandMessage>();
    auto events = platform::make_unbounded_channel<AuthEventMessage>();
    // The link below gets a copy, but the two share one flag, so the test can still see the handle
    // raise it once the handle is gone.
    platform::CancelFlag cancel;
    {
        // The test keeps the other ends of both channels and plays the worker itself, so it can
        // read exactly what the handle sends.
        AuthWorkerHandle handle(AuthWorkerLink{
            .events = std::move(events.receiver),
            .commands = std::move(commands.sender),
            .generation = std::make_shared<std::atomic<std::uint64_t>>(0),
            .cancel = cancel,
        });
        send_auth_command(handle, AuthCommand::Start);
        // The Start has moved the generation to 1, so this event of generation 0 is stale and
        // dropped, while the next one, of generation 1, is applied.
        ASSERT_TRUE(succeeded(events.sender.try_send(AuthEventMessage{0, auth_event::SignedOut{}})));
        ASSERT_TRUE(succeeded(events.sender.try_send(AuthEventMessage{1, auth_event::Error{"x"}})));
        auto applied = take_current_auth_events(handle);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(describe(applied[0]), "Error x");
    }
    // The handle went out of scope with the block: its release raised the flag and sent the Quit
    // read below.
    EXPECT_TRUE(cancel.raised());
    auto start = commands.receiver.try_receive();
    ASSERT_TRUE(succeeded(start));
    EXPECT_EQ(start->generation, 1u);
    EXPECT_EQ(start->command, AuthCommand::Start);
    auto quit = commands.receiver.try_receive();
    ASSERT_TRUE(succeeded(quit));
    // Quit counts as a command too and takes the generation after Start's.
    EXPECT_EQ(quit->generation, 2u);
    EXPECT_EQ(quit->command, AuthCommand::Quit);
    // Closed and not merely empty, since the handle's sender was destroyed with it.
    EXPECT_EQ(commands.receiver.try_receive().error(), platform::ReceiveError::Closed);

    // A default handle has no link; each of these calls must simply do nothing.
    AuthWorkerHandle none;
    send_auth_command(none, AuthCommand::Start);
    quit_auth_worker(none);
    EXPECT_FALSE(none.has_worker());
    EXPECT_TRUE(take_current_auth_events(none).empty());
}

}  // namespace
}  // namespace auth
