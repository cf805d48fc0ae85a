// The assistant worker and its request loop over HTTPS against the stand-in
// turn service, with a Secret Service of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "assistant/hub_context.h"
#include "assistant_service_fixture.h"
#include "free_json_text.h"
#include "platform/thread.h"
#include "result_checks.h"
#include "settings/hub_version.h"

namespace assistant_test {
namespace {

namespace na = native_auth;
using assistant::Failure;
using assistant::Message;
using assistant::RetryTurn;
using assistant::SendMessage;
using assistant::UndoEdit;

class RequestLoopTest : public AssistantServiceTest {};

// Two questions to one worker: the second must carry the first exchange along, in the same
// conversation but as a turn of its own.
TEST_F(RequestLoopTest, AnAnswerEndsTheRequestAndTheConversationGoesOn) {
    ASSERT_NO_FATAL_FAILURE(script({answer("สวัสดีครับ"), answer("อีกครั้ง")}));
    TestWorker worker(kAccount, seam());
    const Reply first = worker.ask(SendMessage{"สวัสดี"});
    EXPECT_EQ(first.text(), "สวัสดีครับ");
    EXPECT_FALSE(first.failed());
    EXPECT_FALSE(first.finished().retry_available);
    EXPECT_FALSE(first.finished().undo_available);
    // The hub's context first, then one status for the one turn.
    const auto snapshots = first.all<assistant::SnapshotEvent>();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].snapshot.title, assistant::kHubContextTitle);
    EXPECT_EQ(snapshots[0].snapshot.app_version, settings::hub_version);
    const auto statuses = first.all<assistant::StatusEvent>();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].text, assistant::kThinkingText);
    EXPECT_TRUE(worker.slot_empty());
    EXPECT_GE(worker.repaints(), 1);  // the status's; the Finished one may still be on its way

    EXPECT_EQ(worker.ask(SendMessage{"อีกที"}).text(), "อีกครั้ง");
    // At least the first request's status and finish and the second one's status; the last finish
    // may not have been counted yet.
    EXPECT_GE(worker.repaints(), 3);
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body["app"], "desktop");
    EXPECT_EQ(seen[0].body["version"], std::string(settings::hub_version));
    EXPECT_EQ(seen[0].messages(), 1u);
    EXPECT_EQ(seen[1].messages(), 3u);  // the first question, its answer, the new one
    EXPECT_EQ(seen[0].conversation_id(), seen[1].conversation_id());
    EXPECT_NE(seen[0].turn_id(), seen[1].turn_id());
    // The service judges each turn it receives as well, so a malformed request shows up here even
    // if its answer was fine.
    for (const auto& turn : native_auth_test::counters_of(*services_).assistant_turns)
        EXPECT_TRUE(turn.valid) << turn.reason;
}

TEST_F(RequestLoopTest, RetryResendsTheFailedTurnWithoutItsNote) {
    // One step is used per turn: the 503 goes to the first send and the answer to the retry.
    ASSERT_NO_FATAL_FAILURE(script({R"({"status":503})", answer("ได้แล้ว")}));
    TestWorker worker(kAccount, seam());
    const Reply failed = worker.ask(SendMessage{"ช่วยด้วย"});
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.text(), assistant::kTurnCallFailedText);
    EXPECT_TRUE(failed.finished().retry_available);

    const Reply retried = worker.ask(RetryTurn{});
    EXPECT_EQ(retried.text(), "ได้แล้ว");
    EXPECT_FALSE(retried.finished().retry_available);
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 2u);
    // Retry sends the same turn again, not a new one with the same text: both the id and the whole
    // body have to match.
    EXPECT_EQ(seen[1].turn_id(), seen[0].turn_id());
    EXPECT_EQ(seen[1].body, seen[0].body);  // the failure's note is not in it
    // Nothing is left to send again.
    EXPECT_EQ(worker.ask(RetryTurn{}).text(), assistant::kNothingToRetryText);
}

// Failures of the request loop that need no tool call, each with its text
// and whether Retry can send the failed turn again.
TEST_F(RequestLoopTest, EachFailureGivesItsTextAndKeepsTheRightCheckpoint) {
    // One row per failure. `script` is what the service will answer, `before` sets up the worker's
    // state, and only the reply to `kind` sent to `target` is checked.
    struct Case {
        const char* what;
        std::vector<std::string> script;
        std::vector<std::pair<RequestKind, ChatTarget>> before;  // requests sent first
        RequestKind kind;
        ChatTarget target;
        std::string text;
        bool retry;
    };
    // The 30 bytes taken off make room for what surrounds the text when the message is serialized:
    // 12,259 characters plus 30 give 12,289, one byte over the limit.
    const std::string too_long(12'289 - 30, 'x');
    // Retry is offered where a turn reached the service and failed, and not where the request was
    // refused before anything was sent. The retry to another target is refused but keeps the hub's
    // failed turn, so it can still be sent from the hub. In the UTF-8 row, 0xC3 opens a two-byte
    // sequence and "(" cannot continue it.
    const Case cases[] = {
        {"Retry to a fresh worker", {}, {}, RetryTurn{}, ChatTarget::Hub, std::string(assistant::kNothingToRetryText),
         false},
        {"Retry to another target", {R"({"status":401,"error":"invalid_capability"})"},
         {{SendMessage{"hi"}, ChatTarget::Hub}}, RetryTurn{}, ChatTarget::ImageEditor,
         std::string(assistant::kRetryContextChangedText), true},
        {"Undo on the hub", {answer("ok")}, {{SendMessage{"hi"}, ChatTarget::Hub}}, UndoEdit{}, ChatTarget::Hub,
         std::string(assistant::kNothingToUndoText), false},
        {"a blank message", {}, {}, SendMessage{"   "}, ChatTarget::Hub,
         std::string(assistant::kTurnRequestInvalidText), false},
        {"a message that is not UTF-8", {}, {}, SendMessage{"\xC3("}, ChatTarget::Hub,
         std::string(assistant::kHistoryUnreadableText), false},
        {"one turn over 12,288 bytes", {}, {}, SendMessage{too_long}, ChatTarget::Hub,
         std::string(assistant::kTurnTooLongText), false},
        {"an editor that is not installed", {}, {}, SendMessage{"hi"}, ChatTarget::VideoEditor,
         std::string(packages::app_not_installed_message), false},
        {"a turn answered 429 slow_down", {R"({"status":429,"error":"slow_down"})"}, {}, SendMessage{"hi"},
         ChatTarget::Hub, std::string(assistant::kTurnCallFailedText), true},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(script(c.script));
        // A new worker for each row, so that no history or failed turn carries over from the row
        // before.
        TestWorker worker(kAccount, seam());
        // These replies are not checked; the requests only bring the worker into the state the row
        // needs.
        for (const auto& [kind, target] : c.before) worker.ask(kind, target);
        const Reply reply = worker.ask(c.kind, c.target);
        EXPECT_TRUE(reply.failed()) << c.what;
        EXPECT_EQ(reply.text(), c.text) << c.what;
        EXPECT_EQ(reply.finished().retry_available, c.retry) << c.what;
        EXPECT_TRUE(worker.slot_empty()) << c.what;
    }
}

TEST_F(RequestLoopTest, MonitorFailuresAreToldApart) {
    assistant::RequestSeam broken = seam();
    // Fails the monitor's start with a service error, which must read differently from the missing
    // sign-in below.
    broken.start_monitor = [] {
        return platform::Result<std::optional<na::SessionMonitorHandle>, na::AuthError>(
            platform::fail(na::AuthError::ServiceUnavailable));
    };
    TestWorker unreachable(kAccount, broken);
    EXPECT_EQ(unreachable.ask(SendMessage{"hi"}).text(), assistant::kMonitorFailedText);

    // Comes after the first half, because from here on no worker of this test finds stored
    // credentials.
    ASSERT_TRUE(succeeded(na::delete_credentials()));
    TestWorker signed_out(kAccount, seam());
    EXPECT_EQ(signed_out.ask(SendMessage{"hi"}).text(), assistant::kNoSignInText);
    // Covers both workers: each request ended before a turn was sent.
    EXPECT_TRUE(turns().empty());
}

// The turn call checks the reply itself and fails as a call does; the row
// for a reply that passes it but not the loop's own check is reached here by
// a call that hands back another turn's reply.
TEST_F(RequestLoopTest, AReplyForAnotherTurnIsRefusedAndTheTurnCanBeRetried) {
    ASSERT_NO_FATAL_FAILURE(script({answer("ผิดรอบ"), answer("ถูกต้อง")}));
    assistant::RequestSeam s = seam();
    s.call_turn = [](na::ScopedClient& client, const na::TurnRequest& request) {
        auto reply = na::call_assistant_turn(client, request);
        // Changes only a successful reply, after the real call has accepted it, so the loop's own
        // comparison of turn ids is what refuses it.
        if (reply) reply->turn_id += "-other";
        return reply;
    };
    TestWorker worker(kAccount, s);
    const Reply refused = worker.ask(SendMessage{"hi"});
    EXPECT_EQ(refused.text(), assistant::kReplyInvalidText);
    EXPECT_TRUE(refused.finished().retry_available);

    // The service's own answer to the same turn is taken by the real call.
    TestWorker fresh(kAccount, seam());
    EXPECT_EQ(fresh.ask(SendMessage{"hi"}).text(), "ถูกต้อง");
}

TEST_F(RequestLoopTest, AThrowingRequestIsReportedAndTheNextStartsAfresh) {
    ASSERT_NO_FATAL_FAILURE(script({answer("หนึ่ง"), answer("สอง"), answer("สาม")}));
    // Shared and atomic because the test sets it on its own thread while the worker's thread reads
    // it, through a lambda that is held by copy.
    auto throws = std::make_shared<std::atomic<bool>>(false);
    assistant::RequestSeam s = seam();
    s.call_turn = [throws](na::ScopedClient& client, const na::TurnRequest& request) {
        auto reply = na::call_assistant_turn(client, request);
        // exchange clears the switch as it reads it, so exactly one call throws. It throws after
        // the real call returned, which is why the service has still counted that turn and used up
        // its answer.
        if (throws->exchange(false)) throw std::runtime_error("fault inside the request");
        return reply;
    };
    TestWorker worker(kAccount, s);
    EXPECT_EQ(worker.ask(SendMessage{"first"}).text(), "หนึ่ง");
    throws->store(true);
    const Reply faulted = worker.ask(SendMessage{"second"});
    EXPECT_TRUE(faulted.failed());
    EXPECT_EQ(faulted.text(), assistant::kWorkerFaultText);
    // A fault leaves nothing to retry or undo, because the worker gives up the conversation it was
    // in.
    EXPECT_FALSE(faulted.finished().retry_available);
    EXPECT_FALSE(faulted.finished().undo_available);
    EXPECT_TRUE(worker.slot_empty());

    // The same worker goes on serving after the fault; only its conversation is replaced.
    EXPECT_EQ(worker.ask(SendMessage{"third"}).text(), "สาม");
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].conversation_id(), seen[0].conversation_id());
    // The second turn still belonged to the first conversation; the third opens a new one and
    // carries a single message, without "first" and its answer.
    EXPECT_NE(seen[2].conversation_id(), seen[0].conversation_id());
    EXPECT_EQ(seen[2].messages(), 1u);
    EXPECT_EQ(seen[2].body["messages"][0]["content"], "third");
}

// A stop from the page raises the request's flag and the one in the slot;
// where it lands decides the text and whether the turn is kept.
TEST_F(RequestLoopTest, AStopEndsTheRequestAtTheCheckItReaches) {
    // The three points at which a stop can land: before any turn is sent, while the service holds
    // the reply, and between the reply's arrival and its use.
    enum class When { BeforeTheRequest, DuringTheCall, AfterTheReply };
    struct Case {
        const char* what;
        When when;
        std::string step;
        std::string_view text;
        bool retry;
    };
    // Stopped before the request, nothing was sent and there is nothing to retry. Stopped during
    // the call, the call itself fails and its text is shown. Stopped after the reply, the answer
    // is dropped, but the turn is kept and can be sent again.
    const Case cases[] = {
        {"before the request", When::BeforeTheRequest, answer("unused"), assistant::kStepStoppedText, false},
        {"while the call is under way", When::DuringTheCall, R"({"answer":"late","hold":true})",
         assistant::kTurnCallFailedText, true},
        {"after the reply came", When::AfterTheReply, answer("dropped"), assistant::kStepStoppedText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(script({c.step}));
        // The service's list of turns grows over all rows, so each row compares against the length
        // it started from.
        const auto before = turns().size();
        const platform::CancelFlag cancel;
        assistant::RequestSeam s = seam();
        // Raising the flag inside the call, once the real one has returned, puts the stop exactly
        // between the reply and the loop's next check; raising it from the test's thread would be
        // a race.
        if (c.when == When::AfterTheReply) {
            s.call_turn = [cancel](na::ScopedClient& client, const na::TurnRequest& request) {
                auto reply = na::call_assistant_turn(client, request);
                cancel.raise();
                return reply;
            };
        }
        TestWorker worker(kAccount, s);
        if (c.when == When::BeforeTheRequest) cancel.raise();
        worker.send(SendMessage{"hi"}, ChatTarget::Hub, cancel);
        if (c.when == When::DuringTheCall) {
            // Waits until the service holds the turn, so the stop is certain to land during the
            // call and not before it.
            ASSERT_NO_FATAL_FAILURE(await_held(1));
            cancel.raise();
            {
                // The other half of a stop: besides the request's flag, the one that the running
                // call has put in the slot is raised, under the slot's mutex.
                std::lock_guard lock(worker.slot()->mutex);
                EXPECT_TRUE(worker.slot()->flag.has_value()) << c.what;
                if (!(worker.slot()->flag.has_value())) continue;
                worker.slot()->flag->raise();
            }
            ASSERT_TRUE(succeeded(services_->release_assistant()));
        }
        const Reply reply = worker.collect();
        EXPECT_EQ(reply.text(), c.text) << c.what;
        EXPECT_EQ(reply.finished().retry_available, c.retry) << c.what;
        EXPECT_EQ(turns().size() - before, c.when == When::BeforeTheRequest ? 0u : 1u) << c.what;
        EXPECT_TRUE(worker.slot_empty()) << c.what;
        // Back to the default script; the first row sends no turn and so leaves its step unused.
        ASSERT_NO_FATAL_FAILURE(script({}));
    }
}

TEST_F(RequestLoopTest, AnAccountChangeSeenByTheMonitorStopsTheRequest) {
    const dev::Account other{"emp-0002", "Niran Chaiyaporn"};
    // Seen while the turn is under way: its reply never reaches the loop,
    // and the turn is kept.
    ASSERT_NO_FATAL_FAILURE(script({R"({"answer":"late","hold":true})"}));
    TestWorker worker(kAccount, seam());
    worker.send(SendMessage{"hi"});
    ASSERT_NO_FATAL_FAILURE(await_held(1));
    // From now on the service reports another account for the session, while the request was
    // started under kAccount.
    ASSERT_TRUE(succeeded(services_->configure({.session_account = other})));
    // The monitor must already be in its ten-second wait, or the advance would not be what wakes
    // it.
    ASSERT_TRUE(clock_->await_wait(std::chrono::seconds(10)));
    clock_->advance(std::chrono::seconds(10));
    // Seeing the monitor wait again shows that its check is over. Only then is the held reply
    // released, so the account change is known before the reply could arrive.
    ASSERT_TRUE(clock_->await_wait(std::chrono::seconds(10)));
    ASSERT_TRUE(succeeded(services_->release_assistant()));
    const Reply during = worker.collect();
    EXPECT_EQ(during.text(), assistant::kTurnCallFailedText);
    EXPECT_TRUE(during.finished().retry_available);

    // Seen when the next request starts: nothing is sent for it.
    const auto sent = turns().size();
    // The retry is refused for the changed account, yet the kept turn survives: retry stays on
    // offer and the service sees no further turn.
    const Reply next = worker.ask(RetryTurn{});
    EXPECT_EQ(next.text(), assistant::kAccountChangedText);
    EXPECT_TRUE(next.finished().retry_available);
    EXPECT_EQ(turns().size(), sent);
}

// Waits, in real time, until the live-worker count reads `n`.
bool live_workers_reach(std::uint64_t n) {
    // At most 3,000 polls 10 ms apart, about 30 seconds. It returns a bool, so the caller chooses
    // whether a timeout ends the test.
    for (int i = 0; i < 3'000; ++i) {
        if (assistant::live_assistant_workers().load() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(RequestLoopTest, AThirdWorkerIsRefusedWhileTwoLiveAndStartsOnceOneEnds) {
    // The count covers the whole process, so workers of earlier tests have to be gone before
    // places are counted here.
    ASSERT_TRUE(live_workers_reach(0));
    // Steps are handed out in the order turns arrive: the held one goes to the first panel, "b" to
    // the second and "c" to the third.
    ASSERT_NO_FATAL_FAILURE(script({R"({"answer":"held","hold":true})", answer("b"), answer("c")}));
    // The real worker body runs on real threads; only what its requests talk to comes from the
    // fixture.
    const assistant::RequestSeam requests = seam();
    const assistant::AssistantWorkerSeam workers{
        [requests](assistant::AssistantWorkerStart& start) { assistant::run_assistant_worker(start, requests); },
        platform::start_detached_named_thread};
    assistant::AssistantPanel first, second, third;
    first.account_id = second.account_id = third.account_id = kAccount;
    ASSERT_TRUE(succeeded(assistant::start_assistant_request(first, SendMessage{"a"}, nullptr, workers)));
    // Makes sure the first panel has taken the held step before the second one sends its turn.
    ASSERT_NO_FATAL_FAILURE(await_held(1));
    // New chat on the first page: its worker finishes the held turn, then ends.
    assistant::stop_assistant_request(first);
    // Dropping the link does not free the place at once. The worker is still inside the held call,
    // so it counts as live and the third start is refused.
    first.worker.reset();
    ASSERT_TRUE(succeeded(assistant::start_assistant_request(second, SendMessage{"b"}, nullptr, workers)));
    EXPECT_EQ(assistant::live_assistant_workers().load(), 2u);

    auto refused = assistant::start_assistant_request(third, SendMessage{"c"}, nullptr, workers);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), assistant::kStoppingText);
    EXPECT_FALSE(third.worker.has_value());
    EXPECT_FALSE(third.busy);

    ASSERT_TRUE(succeeded(services_->release_assistant()));
    // The first worker ends after the release, while the second panel still holds its link and
    // keeps its worker, so the count stops at 1.
    ASSERT_TRUE(live_workers_reach(1));
    // The hub's own worker this time, as the page starts it.
    ASSERT_TRUE(succeeded(assistant::start_assistant_request(third, SendMessage{"c"}, nullptr)));
    EXPECT_TRUE(third.busy);
    for (assistant::AssistantPanel* panel : {&second, &third}) {
        for (;;) {
            // Other events, such as the snapshot and the status, come first and are passed over
            // until the finish. The time limit turns a lost finish into a failure instead of a
            // hang.
            auto event = panel->worker->events.receive_for(std::chrono::seconds(60));
            ASSERT_TRUE(succeeded(event));
            if (const auto* done = std::get_if<assistant::FinishedEvent>(&event->payload)) {
                EXPECT_TRUE(std::holds_alternative<Message>(done->outcome));
                break;
            }
        }
        // Dropping the link lets the worker end, which the last check on the count depends on.
        panel->worker.reset();
    }
    EXPECT_TRUE(live_workers_reach(0));
}

}  // namespace
}  // namespace assistant_test
