/*
 * Runs the session monitor against a clock the test moves by hand and against scripted session
 * checks, so that deadlines and waits can be compared exactly. The fixture hands both to
 * start_session_monitor through a MonitorSeam: the first check runs on the calling thread, later
 * ones on the monitor's thread, and both end in the script, whose mutex guards what the two
 * threads share. A test waits until the thread is parked in a timed wait, queues the next reply
 * and then advances the clock. The order matters, because the advance may start the check at once.
 */
#include "native_auth/session_monitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "manual_clock.h"
#include "platform/thread.h"
#include "result_checks.h"
#include "test_system.h"

namespace native_auth {
namespace {

using std::chrono::seconds;

const Account kAlice{"emp-001", "Alice"};
const Account kBob{"emp-002", "Bob"};

using Reply = std::function<SessionOutcome(const AuthClient&)>;

// `left` seconds of validity from the client clock's now, as a session check
// grants it (at most 60).
Reply session(Account account, std::uint64_t left) {
    return [account = std::move(account), left](const AuthClient& client) -> SessionOutcome {
        // Read when the check runs, not when the test queues the reply. With 60 s left and a
        // client clock at 10, the session is checked at 10 and valid until 70.
        const std::uint64_t now = client.now_secs();
        return std::optional<ValidatedSession>(ValidatedSession{account, now, now + left});
    };
}
Reply failure(AuthError error) {
    return [error](const AuthClient&) -> SessionOutcome { return platform::fail(error); };
}
// A check that succeeds and finds nobody signed in, as opposed to failure(). It makes a start
// return an empty optional, while a running monitor records it as AccessDenied.
Reply no_session() {
    return [](const AuthClient&) -> SessionOutcome { return std::optional<ValidatedSession>(); };
}

// The session checks the monitor makes, answered from a script the test
// fills before it lets time pass. A check can be held until released.
struct ScriptedChecks {
    // Guards the fields below. A test that reads or sets them directly, rather than through a
    // method, has to take it as well, since the monitor's thread writes them.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Reply> replies;
    int calls = 0;
    // Set it before the clock is advanced, or the check may be over before it can be held.
    bool hold = false;
    bool in_check = false;
    std::vector<std::chrono::milliseconds> overall_timeouts;
    std::vector<std::string> thread_names;
    // Empty until the first check; each later check overwrites it, so it shows the flag the latest
    // client carried.
    std::optional<platform::CancelFlag> client_flag;

    void push(Reply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    }

    // Records the call before it can block, so a held check already counts. The wait gives the
    // mutex up, which lets the test call release() or call_count() meanwhile.
    SessionOutcome check(AuthClient& client) {
        std::unique_lock lock(mutex);
        ++calls;
        overall_timeouts.push_back(client.agent.options().overall_timeout);
        thread_names.push_back(platform::current_thread_name());
        client_flag = client.cancel;
        in_check = true;
        changed.notify_all();
        // Without a hold this returns at once and the mutex is never given up, so await_in_check()
        // can see in_check set only during a held check.
        changed.wait(lock, [&] { return !hold; });
        in_check = false;
        // An unscripted check fails the test but still gets an answer, so that the monitor's
        // thread can go on and be stopped.
        if (replies.empty()) {
            ADD_FAILURE() << "a session check the test did not expect";
            return platform::fail(AuthError::InvalidRequest);
        }
        Reply reply = std::move(replies.front());
        replies.pop_front();
        // The mutex is still held here, so a reply must not call back into this script; advancing
        // the clock from a reply is fine.
        return reply(client);
    }

    // Gives up with false after 20 s of real time instead of hanging the test.
    bool await_in_check() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, seconds(20), [&] { return in_check; });
    }

    void release() {
        {
            // Changed under the mutex, so that the change cannot fall between the waiting check's
            // test of `hold` and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex);
            hold = false;
        }
        changed.notify_all();
    }

    int call_count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Waits, within a generous real limit, until the thread has let go of what
// it held: the sign that it has ended.
bool await_expired(const std::weak_ptr<int>& alive) {
    // Polls through a weak_ptr, which does not itself keep the int alive and so cannot delay the
    // end it waits for. 20,000 sleeps of 1 ms make at least 20 s.
    for (int i = 0; i < 20'000 && !alive.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return alive.expired();
}

class SessionMonitorTest : public ::testing::Test {
protected:
    // The reply has to be queued first, because the first check is made inside
    // start_session_monitor.
    void start(Reply first) {
        checks->push(std::move(first));
        // When start() has returned, just the copies of the validate lambda still own this int. It
        // therefore expires when the monitor side has dropped its check, which is how the tests
        // see the thread end.
        auto alive = std::make_shared<int>(0);
        thread_alive = alive;
        // The lambda owns a reference to the script rather than to the fixture, so a check still
        // running after the handle is gone has a live script to use.
        MonitorSeam seam{
            .clock = clock,
            .validate = [checks = checks, alive](AuthClient& client) { return checks->check(client); },
        };
        // Taken before the start. The clock moves only when told to, so deadlines are exact
        // offsets from this instant.
        start_time = clock->now();
        auto started = start_session_monitor(std::move(seam));
        ASSERT_TRUE(succeeded(started));
        ASSERT_TRUE(started->has_value());
        // The outer result says whether the start failed, the optional inside it whether there was
        // a session to monitor.
        monitor = std::move(**started);
    }

    // Lets `by` pass and waits until the thread, having done what was due,
    // waits again with `next_wait` left.
    void pass(seconds by, platform::MonotonicDuration next_wait) {
        // Replies for whatever falls due must already be queued. Waiting for the exact time left
        // also shows that the check is finished and its snapshot published.
        clock->advance(by);
        ASSERT_TRUE(clock->await_wait(next_wait));
    }

    SessionSnapshot snapshot() const { return read_session_snapshot(*monitor); }
    // The monitor's current generation. A lease carries the one it was made in and is no longer
    // current once this has moved on.
    std::uint64_t lease_generation() const { return monitor->lease_generation->load(); }

    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    std::shared_ptr<ScriptedChecks> checks = std::make_shared<ScriptedChecks>();
    std::weak_ptr<int> thread_alive;
    platform::MonotonicInstant start_time;
    // Declared last and so destroyed first, while the fixture still holds the clock and the
    // script.
    SessionMonitorHandle monitor;
};

// The wait is the time left less 30 s, kept between 0 and 10 s: 45 s left gives 15, cut to 10; 35
// gives 5; 20 gives 0. After a failure or without an account the deadline plays no part and the
// wait is 10 s.
TEST(MonitorWait, TenSecondsOrUntilThirtySecondsBeforeTheEnd) {
    const platform::MonotonicInstant now = std::chrono::steady_clock::now();
    struct Case { std::optional<seconds> left; bool ok; bool account; platform::MonotonicDuration wait; };
    const Case cases[] = {
        {seconds(60), true, true, seconds(10)},
        {seconds(45), true, true, seconds(10)},
        {seconds(40), true, true, seconds(10)},
        {seconds(35), true, true, seconds(5)},
        {seconds(30), true, true, seconds(0)},
        {seconds(20), true, true, seconds(0)},
        {seconds(-5), true, true, seconds(0)},
        {seconds(35), false, true, seconds(10)},  // after a failure
        {seconds(35), true, false, seconds(10)},  // no account
    };
    for (const auto& c : cases) {
        SessionSnapshot snapshot;
        if (c.account) snapshot.account = kAlice;
        snapshot.valid_until = now + *c.left;
        if (!c.ok) snapshot.state = platform::fail(AuthError::ServiceUnavailable);
        EXPECT_EQ(monitor_wait(snapshot, now), c.wait) << c.left->count() << " " << c.ok << c.account;
    }
}

// The validity is the session's end less the client clock's reading, capped at 60 s: 190 - 100 =
// 90 becomes 60, and 130 - 100 stays 30. An end equal to the reading already counts as lapsed. The
// case of 40 lies before the reading, where a plain unsigned subtraction would wrap to a huge
// value.
TEST(SnapshotDeadline, AtMostSixtySecondsAndNothingForALapsedSession) {
    AuthClient client = new_auth_client();
    client.created = std::chrono::steady_clock::now() - seconds(100);  // the client clock reads 100
    const platform::MonotonicInstant now = std::chrono::steady_clock::now();
    struct Case { std::uint64_t valid_until; std::optional<seconds> validity; };
    const Case cases[] = {{190, seconds(60)}, {160, seconds(60)}, {130, seconds(30)}, {101, seconds(1)},
                          {100, std::nullopt}, {40, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valid_until);
        auto snapshot = snapshot_deadline(client, ValidatedSession{kAlice, 100, c.valid_until}, now);
        if (!c.validity) {
            EXPECT_FALSE(snapshot) << c.valid_until;
            // The expectation above has recorded the failure; going on to the next case avoids
            // reading an error that is not there and still runs the rest.
            if (snapshot) continue;
            EXPECT_EQ(snapshot.error(), AuthError::Expired);
            continue;
        }
        EXPECT_TRUE(succeeded(snapshot)) << c.valid_until;
        if (!snapshot) continue;
        EXPECT_EQ(snapshot->valid_until, now + *c.validity);
        EXPECT_TRUE(succeeded(snapshot->state));
        EXPECT_EQ(snapshot->account->id, kAlice.id);
    }
}

// In the third case the check itself succeeds, but its session ends at the very moment of the
// check, so the start fails with Expired.
TEST(StartSessionMonitor, NoSessionOrAnErrorStartsNothing) {
    auto clock = std::make_shared<dev::ManualClock>();
    struct Case { Reply reply; std::optional<AuthError> error; };
    const Case cases[] = {
        {no_session(), std::nullopt},
        {failure(AuthError::ServiceUnavailable), AuthError::ServiceUnavailable},
        {session(kAlice, 0), AuthError::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Shared with the validate lambda, so its use count shows afterwards whether a copy of the
        // lambda has survived the start.
        auto calls = std::make_shared<int>(0);
        MonitorSeam seam{.clock = clock, .validate = [&c, calls](AuthClient& client) {
                             ++*calls;
                             return c.reply(client);
                         }};
        auto started = start_session_monitor(std::move(seam));
        EXPECT_EQ(*calls, 1);
        // Whatever was made is gone: no thread holds the check.
        EXPECT_EQ(calls.use_count(), 1);
        if (c.error) {
            EXPECT_FALSE(started);
            if (started) continue;
            EXPECT_EQ(started.error(), *c.error);
        } else {
            EXPECT_TRUE(succeeded(started));
            if (!started) continue;
            EXPECT_FALSE(started->has_value());
        }
    }
}

TEST_F(SessionMonitorTest, FirstCheckHereLaterChecksOnTheThreadWithShortTimeouts) {
    start(session(kAlice, 60));
    const SessionSnapshot first = snapshot();
    EXPECT_EQ(first.account->id, kAlice.id);
    EXPECT_EQ(first.valid_until, start_time + seconds(60));
    EXPECT_TRUE(succeeded(first.state));
    EXPECT_TRUE(is_session_current(*monitor));

    // The thread has to be parked before time moves, or the 10 s would not be measured from the
    // start.
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    checks->push(session(kAlice, 60));
    pass(seconds(10), seconds(10));
    // The second check ran at 10 s and granted 60 s from there.
    EXPECT_EQ(snapshot().valid_until, start_time + seconds(70));

    // The script's fields are read directly here, so the mutex is needed.
    std::lock_guard lock(checks->mutex);
    ASSERT_EQ(checks->calls, 2);
    EXPECT_EQ(checks->overall_timeouts[0], std::chrono::milliseconds(30'000));
    // A check on the thread may take 5 s in all, against 30 s for the one the caller waits for.
    EXPECT_EQ(checks->overall_timeouts[1], std::chrono::milliseconds(5'000));
    EXPECT_NE(checks->thread_names[0], checks->thread_names[1]);
    EXPECT_EQ(checks->thread_names[1], platform_test::shown_thread_name("savoli-session-validation"));
    // The client of the thread's check shares the monitor's own flag, so stopping the monitor
    // reaches a check under way.
    EXPECT_TRUE(checks->client_flag->same_flag(monitor->cancel));
}

// A slow check: the snapshot counts from the moment the check came back.
TEST_F(SessionMonitorTest, TheSnapshotCountsFromTheEndOfTheCheck) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    const Reply slow = session(kAlice, 60);
    // Advancing the clock inside the reply makes the check itself appear to take 4 s.
    checks->push([this, slow](const AuthClient& client) {
        clock->advance(seconds(4));
        return slow(client);
    });
    pass(seconds(10), seconds(10));
    // 10 s of waiting, 4 s of checking and 60 s granted make 74 s. Counting from the start of the
    // check would give 70.
    EXPECT_EQ(snapshot().valid_until, start_time + seconds(10 + 4 + 60));
}

TEST_F(SessionMonitorTest, WaitsUntilThirtySecondsBeforeTheEndOrChecksAtOnce) {
    start(session(kAlice, 35));
    ASSERT_TRUE(clock->await_wait(seconds(5)));

    // 20 s left: the thread checks again without any time passing.
    checks->push(session(kAlice, 20));
    // Both replies are queued before the advance, because the two checks follow each other without
    // a pause. The second leaves 45 s, so the thread then waits its full 10 s.
    checks->push(session(kAlice, 45));
    clock->advance(seconds(5));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    EXPECT_EQ(checks->call_count(), 3);
    EXPECT_EQ(snapshot().valid_until, start_time + seconds(5 + 45));
}

TEST_F(SessionMonitorTest, AFailureEndsEveryLeaseAndARecoveryDoesNotReviveThem) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    auto early = lease_session(*monitor);
    ASSERT_TRUE(early);
    EXPECT_TRUE(is_lease_current(*early));
    // Stands for what a scoped client remembers: the generation at the time it was made, to be
    // compared with the monitor's later on.
    const std::uint64_t scoped_generation = lease_generation();
    EXPECT_TRUE(succeeded(current_lease(*monitor, platform::CancelFlag(), scoped_generation)));

    checks->push(failure(AuthError::ServiceUnavailable));
    pass(seconds(10), seconds(10));
    const SessionSnapshot failed = snapshot();
    EXPECT_EQ(failed.account->id, kAlice.id);
    // A failure pulls the deadline back to the moment it was recorded, although the first session
    // had 50 s to go. The account stays, so that later checks still have an id to match.
    EXPECT_EQ(failed.valid_until, start_time + seconds(10));
    ASSERT_FALSE(failed.state);
    EXPECT_EQ(failed.state.error(), AuthError::ServiceUnavailable);
    EXPECT_FALSE(is_session_current(*monitor));
    EXPECT_FALSE(is_lease_current(*early));
    EXPECT_FALSE(lease_session(*monitor));
    EXPECT_EQ(lease_generation(), scoped_generation + 1);

    checks->push(session(kAlice, 60));
    pass(seconds(10), seconds(10));
    // The session is current again with the same account, yet the leases given out before the
    // failure stay dead, because the generation never goes back.
    EXPECT_TRUE(is_session_current(*monitor));
    auto later = lease_session(*monitor);
    ASSERT_TRUE(later);
    EXPECT_TRUE(is_lease_current(*later));
    EXPECT_FALSE(is_lease_current(*early));
    // The old failed snapshot had lapsed: one more step.
    EXPECT_EQ(later->generation, scoped_generation + 2);

    // A scoped client made before the failure stays refused.
    auto scoped = current_lease(*monitor, platform::CancelFlag(), scoped_generation);
    ASSERT_FALSE(scoped);
    EXPECT_EQ(scoped.error(), AuthError::AccessDenied);
    EXPECT_TRUE(succeeded(current_lease(*monitor, platform::CancelFlag(), later->generation)));
    platform::CancelFlag cancelled;
    cancelled.raise();
    // The generation passed is the current one, so the refusal comes from the raised flag alone.
    EXPECT_EQ(current_lease(*monitor, cancelled, later->generation).error(), AuthError::Cancelled);
    // Comes last because it takes the lease over by move.
    EXPECT_TRUE(assistant_lease_current(std::move(*later)));
}

// A failure that ends a live session steps the generation once. One that finds the old snapshot
// already lapsed steps it for the lapse and again for the failure, so three failures in a row give
// 1, 3 and 5.
TEST_F(SessionMonitorTest, AFailureAfterAFailureStepsTheLeaseGenerationTwice) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    checks->push(no_session());
    pass(seconds(10), seconds(10));
    EXPECT_EQ(lease_generation(), 1u);
    EXPECT_EQ(snapshot().state.error(), AuthError::AccessDenied);

    checks->push(no_session());
    pass(seconds(10), seconds(10));
    EXPECT_EQ(lease_generation(), 3u);
    EXPECT_EQ(snapshot().state.error(), AuthError::AccessDenied);
    EXPECT_EQ(snapshot().account->id, kAlice.id);

    // Fails differently, with Expired in place of AccessDenied, but is counted like the failures
    // before it.
    checks->push(session(kAlice, 0));  // no time left
    pass(seconds(10), seconds(10));
    EXPECT_EQ(snapshot().state.error(), AuthError::Expired);
    EXPECT_EQ(lease_generation(), 5u);
}

TEST_F(SessionMonitorTest, OnlyTheAccountIdCounts) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));

    // The check succeeds, but for another account, and is treated as a failure: the account stays
    // Alice and the deadline drops to the moment of the check.
    checks->push(session(kBob, 60));
    pass(seconds(10), seconds(10));
    EXPECT_EQ(snapshot().state.error(), AuthError::AccessDenied);
    EXPECT_EQ(snapshot().account->id, kAlice.id);
    EXPECT_EQ(snapshot().valid_until, start_time + seconds(10));
    // A second reply for Bob shows that the comparison is still with Alice and not with whoever
    // was seen last.
    checks->push(session(kBob, 60));
    pass(seconds(10), seconds(10));
    EXPECT_FALSE(is_session_current(*monitor));

    // The same id under another name brings the session back, and the snapshot takes the new name.
    checks->push(session(Account{kAlice.id, "Alice Renamed"}, 60));
    pass(seconds(10), seconds(10));
    EXPECT_TRUE(is_session_current(*monitor));
    EXPECT_EQ(snapshot().account->name, "Alice Renamed");
}

// The lease keeps the deadline of the snapshot it was made from. The checks at 10, 20, 30 and 40 s
// extend the session but not the lease; at 50 s the session runs to 110 s while the lease has just
// reached its end.
TEST_F(SessionMonitorTest, ALeaseEndsAtItsOwnDeadlineThoughChecksSucceed) {
    start(session(kAlice, 50));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    auto lease = lease_session(*monitor);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->valid_until, start_time + seconds(50));
    for (int i = 0; i < 4; ++i) {
        checks->push(session(kAlice, 60));
        pass(seconds(10), seconds(10));
        EXPECT_TRUE(is_lease_current(*lease)) << i;
    }
    checks->push(session(kAlice, 60));
    pass(seconds(10), seconds(10));
    EXPECT_TRUE(is_session_current(*monitor));
    EXPECT_FALSE(is_lease_current(*lease));
}

TEST_F(SessionMonitorTest, ReleasingTheLastHandleWhileWaitingEndsTheThread) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    auto lease = lease_session(*monitor);
    ASSERT_TRUE(lease);
    // The clock does not move after this, so the thread can leave its wait only because of the
    // stop.
    monitor.reset();
    EXPECT_TRUE(await_expired(thread_alive));
    EXPECT_FALSE(is_lease_current(*lease));  // the stop stepped the generation
    EXPECT_EQ(checks->call_count(), 1);
}

TEST_F(SessionMonitorTest, ACheckUnderWayWhenStoppedPublishesNothing) {
    start(session(kAlice, 60));
    ASSERT_TRUE(clock->await_wait(seconds(10)));
    // Copies of the cell and the flag, since neither can be reached through the monitor once its
    // handle is released.
    const auto cell = monitor->snapshot;
    const platform::CancelFlag cancel = monitor->cancel;
    {
        std::lock_guard lock(checks->mutex);
        checks->hold = true;
    }
    checks->push(session(kAlice, 60));
    // Not pass(): the thread is about to block inside the check and will not come back to a timed
    // wait.
    clock->advance(seconds(10));
    ASSERT_TRUE(checks->await_in_check());
    monitor.reset();
    // Raised while the check is still held, so the stop does not wait for the check to return.
    EXPECT_TRUE(cancel.raised());
    checks->release();
    EXPECT_TRUE(await_expired(thread_alive));
    std::lock_guard lock(cell->mutex);
    // Still the deadline of the first check. Had the held check's session been published, this
    // would be 70 s.
    EXPECT_EQ(cell->snapshot.valid_until, start_time + seconds(60));
}

}  // namespace
}  // namespace native_auth
