/*
 * Drives an AssistantPanel through start, stop and account reset while real detached threads run a
 * scripted worker body. A start sends its request over a channel to FakeWorkers::run, which
 * records it and then blocks, so each test decides when a worker is busy and when it ends. The
 * fake's records are shared between threads and guarded by its mutex. The live worker count is
 * shared by all panels, so teardown must drop the panels, free the blocked bodies and see the
 * count reach zero before the fake is destroyed.
 */
#include "assistant/request_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "result_checks.h"

namespace assistant {
namespace {

using std::chrono::seconds;

// Workers whose every request waits until the test lets it finish; what
// they took and how many have ended, for the test to wait on.
struct FakeWorkers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AssistantRequest> taken;
    std::vector<std::string> accounts;
    // A high-water mark, not a count of permits: the k-th request taken, over all workers
    // together, may end once this is at least k. With two requests held, finish(2) frees both.
    std::size_t finish_allowed = 0;
    bool finish_all = false;
    int ended = 0;
    int threads_started = 0;

    AssistantWorkerSeam seam(bool thread_fails = false) {
        AssistantWorkerSeam s;
        s.body = [this](AssistantWorkerStart& start) { run(start); };
        s.start_thread = [this, thread_fails](std::string name, std::size_t stack, std::function<void()> body) {
            // Refuses before the counter below is touched, so threads_started counts only the
            // starts that go on to a real thread.
            if (thread_fails) return platform::Status<>(platform::fail("Resource temporarily unavailable"));
            {
                std::lock_guard lock(mutex);
                ++threads_started;
            }
            EXPECT_EQ(name, "savoli-hub-deepseek");
            EXPECT_EQ(stack, std::size_t{2} << 20);
            return platform::start_detached_named_thread(std::move(name), stack, std::move(body));
        };
        return s;
    }

    void run(AssistantWorkerStart& start) {
        {
            std::lock_guard lock(mutex);
            accounts.push_back(start.account_id);
        }
        for (;;) {
            // Received without the mutex held; blocking here under the lock would keep the test
            // from reading the records.
            auto request = start.requests.receive();
            if (!request) break;
            std::unique_lock lock(mutex);
            taken.push_back(std::move(*request));
            // This request's own number, counted from 1. It is fixed here because `taken` grows
            // when another worker records a request during the wait below.
            const std::size_t mine = taken.size();
            changed.notify_all();
            changed.wait(lock, [&] { return finish_all || finish_allowed >= mine; });
        }
        std::lock_guard lock(mutex);
        ++ended;
        changed.notify_all();
    }

    template <class Done>
    void wait(Done done) {
        // `done` runs with the mutex held, so the conditions passed in read the records directly
        // and must not lock it again. The ASSERT leaves only this helper, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, seconds(20), done));
    }
    void wait_taken(std::size_t n) { wait([&] { return taken.size() >= n; }); }
    void finish(std::size_t n) {
        std::lock_guard lock(mutex);
        finish_allowed = n;
        changed.notify_all();
    }
};

// Waits until the live count is `n`: a worker gives its place back just
// after its body returns.
void wait_live(std::uint64_t n) {
    const auto give_up = std::chrono::steady_clock::now() + seconds(20);
    while (live_assistant_workers().load() != n) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "live workers stay at " << live_assistant_workers();
        std::this_thread::yield();
    }
}

class RequestControlTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The order matters. Dropping the panels closes their links, so a worker finds no next
        // request; finish_all then frees the bodies still holding one. The wait comes last because
        // those bodies use workers_, which goes away with the fixture.
        panels_.clear();
        {
            std::lock_guard lock(workers_.mutex);
            workers_.finish_all = true;
            workers_.changed.notify_all();
        }
        wait_live(0);
    }

    // A list keeps earlier references valid as panels are added; tests hold up to three at once.
    AssistantPanel& panel() { return panels_.emplace_back(); }
    platform::Status<std::string> start(AssistantPanel& p, RequestKind kind) {
        return start_assistant_request(p, std::move(kind), repaint_, seam_);
    }

    // Must stay above seam_, whose initializer calls into it and whose lambdas keep its address.
    FakeWorkers workers_;
    AssistantWorkerSeam seam_ = workers_.seam();
    RepaintRequest repaint_ = [] {};
    std::list<AssistantPanel> panels_;
};

TEST_F(RequestControlTest, AHandOverStartsTheWorkerOnceAndTagsTheRequest) {
    AssistantPanel& p = panel();
    p.account_id = "emp-0001";
    p.target = ChatTarget::ImageEditor;
    p.undo_available = true;
    p.retry_available = true;
    p.snapshot = ContextSnapshot{};
    // A copy shares its state with the original, so it can show later that the start installed a
    // new flag and did not raise the old one.
    const platform::CancelFlag before = p.cancel;
    ASSERT_TRUE(succeeded(start(p, SendMessage{"hello"})));
    EXPECT_TRUE(p.busy);
    EXPECT_EQ(p.status, "กำลังเตรียมบริบท…");
    EXPECT_FALSE(p.retry_available);
    EXPECT_FALSE(p.undo_available);
    EXPECT_FALSE(p.snapshot);
    EXPECT_EQ(p.seq, 1u);
    EXPECT_FALSE(p.cancel.same_flag(before));
    EXPECT_FALSE(before.raised());
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(1));
    {
        std::lock_guard lock(workers_.mutex);
        const AssistantRequest& sent = workers_.taken[0];
        EXPECT_EQ(std::get<SendMessage>(sent.kind).text, "hello");
        EXPECT_EQ(sent.seq, 1u);
        EXPECT_EQ(sent.target, ChatTarget::ImageEditor);
        EXPECT_TRUE(sent.cancel.same_flag(p.cancel));
        EXPECT_EQ(workers_.accounts, std::vector<std::string>{"emp-0001"});
    }

    // Busy: nothing changes at all.
    p.steps = {{"s", true}};
    // The one step planted above is a marker: an accepted start empties the steps, as the next one
    // does, so finding it still there shows that the refusal came before any change.
    const platform::CancelFlag current = p.cancel;
    const auto refused = start(p, UndoEdit{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "DeepSeek กำลังทำงาน");
    EXPECT_EQ(p.seq, 1u);
    EXPECT_TRUE(p.cancel.same_flag(current));
    EXPECT_EQ(p.steps.size(), 1u);

    // The same worker takes the next kinds.
    workers_.finish(1);
    // Cleared by hand, as nothing in this test reads the worker's events to end the request on the
    // panel.
    p.busy = false;
    ASSERT_TRUE(succeeded(start(p, UndoEdit{})));
    EXPECT_TRUE(p.steps.empty());
    EXPECT_FALSE(p.retrying);
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(2));  // the channel is empty again
    workers_.finish(2);
    p.busy = false;
    ASSERT_TRUE(succeeded(start(p, RetryTurn{})));
    EXPECT_TRUE(p.retrying);
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(3));
    std::lock_guard lock(workers_.mutex);
    EXPECT_EQ(workers_.threads_started, 1);
    EXPECT_EQ(live_assistant_workers().load(), 1u);
}

TEST_F(RequestControlTest, AThirdWorkerWaitsUntilOneOfTwoEnds) {
    AssistantPanel& first = panel();
    AssistantPanel& second = panel();
    AssistantPanel& third = panel();
    ASSERT_TRUE(succeeded(start(first, SendMessage{"a"})));
    ASSERT_TRUE(succeeded(start(second, SendMessage{"b"})));
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(2));
    EXPECT_EQ(live_assistant_workers().load(), 2u);

    const auto refused = start(third, SendMessage{"c"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "กำลังหยุดคำขอก่อนหน้า รอสักครู่แล้วลองใหม่");
    EXPECT_FALSE(third.worker);
    EXPECT_EQ(third.seq, 0u);
    EXPECT_FALSE(third.busy);
    {
        std::lock_guard lock(workers_.mutex);
        EXPECT_EQ(workers_.threads_started, 2);
    }

    // The first link is dropped; its worker ends after its request.
    reset_assistant_for_account(first, "emp-other");
    // Frees requests 1 and 2 together, but only the first panel's link is gone. The second worker
    // goes back to waiting for a request, so exactly one body ends.
    workers_.finish(2);
    ASSERT_NO_FATAL_FAILURE(workers_.wait([&] { return workers_.ended == 1; }));
    // `ended` is set inside the body and the place is given back after it returns; a start in
    // between could still be refused.
    ASSERT_NO_FATAL_FAILURE(wait_live(1));
    ASSERT_TRUE(succeeded(start(third, SendMessage{"c"})));
    EXPECT_EQ(live_assistant_workers().load(), 2u);
}

TEST_F(RequestControlTest, AThreadThatCannotStartGivesItsPlaceBack) {
    AssistantPanel& p = panel();
    const AssistantWorkerSeam failing = workers_.seam(true);
    // The refusal is immediate and leaves no trace: no worker, no number used and the live count
    // back at 0. The last start then succeeds on the same panel with the working seam.
    const auto refused = start_assistant_request(p, SendMessage{"a"}, repaint_, failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "เริ่มผู้ช่วยไม่ได้ กรุณาลองใหม่");
    EXPECT_EQ(live_assistant_workers().load(), 0u);
    EXPECT_FALSE(p.worker);
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.seq, 0u);
    ASSERT_TRUE(succeeded(start(p, SendMessage{"a"})));
}

TEST_F(RequestControlTest, StopRaisesBothFlagsAndLeavesOneNote) {
    AssistantPanel& p = panel();
    stop_assistant_request(p);  // not busy: nothing
    EXPECT_TRUE(p.transcript.empty());
    EXPECT_EQ(p.seq, 0u);

    // Runs on across both passes, because `taken` is never emptied: the second pass has to wait
    // for request 2.
    std::size_t request = 0;
    for (const bool english : {true, false}) {
        SCOPED_TRACE(testing::Message() << "english: " << english);
        p.english = english;
        ASSERT_TRUE(succeeded(start(p, RetryTurn{})));
        const std::uint64_t seq = p.seq;
        ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(++request));
        // Plays the flag that a running request puts in the slot. Stop has to raise it as well as
        // the panel's own, and the slot's mutex guards it because the worker shares the slot.
        const platform::CancelFlag client_flag;
        {
            std::lock_guard lock(p.worker->cancel_slot->mutex);
            p.worker->cancel_slot->flag = client_flag;
        }
        p.steps = {{"first", true}, {"second", false}};
        const platform::CancelFlag request_flag = p.cancel;
        stop_assistant_request(p);
        EXPECT_TRUE(request_flag.raised());
        EXPECT_TRUE(client_flag.raised());
        // Starting and stopping each take a number: the first pass goes from 0 to 1 to 2, the
        // second to 3 and 4.
        EXPECT_EQ(p.seq, seq + 1);
        EXPECT_FALSE(p.busy);
        EXPECT_FALSE(p.retrying);
        EXPECT_TRUE(p.status.empty());
        EXPECT_FALSE(p.transcript.empty());
        if (p.transcript.empty()) continue;
        const ChatItem note{english ? "Request stopped. Actions already completed remain in the editor."
                                    : "หยุดคำขอแล้ว ขั้นตอนที่ทำสำเร็จไปแล้วคงอยู่ในแอป",
                            p.steps, false, false, false};
        EXPECT_EQ(p.transcript.back(), note);
        EXPECT_EQ(p.steps.size(), 2u);
        workers_.finish(request);
    }
    // One note for each pass. The idle stop at the top added none, and neither did the RetryTurn
    // starts.
    EXPECT_EQ(p.transcript.size(), 2u);
}

TEST_F(RequestControlTest, ASendAfterAStopWaitsInTheChannelAndASecondIsRefused) {
    AssistantPanel& p = panel();
    ASSERT_TRUE(succeeded(start(p, SendMessage{"a"})));
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(1));  // the worker holds request 1
    stop_assistant_request(p);
    ASSERT_TRUE(succeeded(start(p, SendMessage{"b"})));  // waits in the channel
    stop_assistant_request(p);
    const std::uint64_t before = p.seq;
    const auto refused = start(p, SendMessage{"c"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "กำลังหยุดคำขอก่อนหน้า รอสักครู่แล้วลองใหม่");
    // A refusal by a full channel still uses up a number, unlike one for a busy panel or for the
    // worker limit. Two starts and two stops give 4, and this attempt makes it 5.
    EXPECT_EQ(p.seq, before + 1);
    EXPECT_FALSE(p.busy);
    workers_.finish(3);
    ASSERT_NO_FATAL_FAILURE(workers_.wait_taken(2));
    std::lock_guard lock(workers_.mutex);
    // Request "b" reached the worker although it was stopped while waiting; its flag, not its
    // removal from the channel, marks it as stopped.
    EXPECT_EQ(std::get<SendMessage>(workers_.taken[1].kind).text, "b");
}

TEST_F(RequestControlTest, SeqStaysAtTheLargestValue) {
    AssistantPanel& p = panel();
    // The counter holds at its maximum; adding one to this unsigned value would wrap it to 0.
    p.seq = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(succeeded(start(p, SendMessage{"a"})));
    EXPECT_EQ(p.seq, std::numeric_limits<std::uint64_t>::max());
    stop_assistant_request(p);
    EXPECT_EQ(p.seq, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(RequestControlTest, ResetKeepsTheSameAccountAndEmptiesForAnother) {
    AssistantPanel& p = panel();
    p.account_id = "emp-0001";
    ASSERT_TRUE(succeeded(start(p, SendMessage{"a"})));
    const auto fill = [](AssistantPanel& panel) {
        panel.transcript = {ChatItem{"q", {}, true, false, false}};
        panel.steps = {{"s", true}};
        panel.composer = "draft";
        panel.snapshot = ContextSnapshot{};
        panel.copied_item = 0;
        panel.retry_available = true;
        panel.undo_available = true;
    };
    fill(p);
    // Repeating the reset for the same account must leave the running request and the draft alone.
    reset_assistant_for_account(p, "emp-0001");
    reset_assistant_for_account(p, "emp-0001");
    EXPECT_TRUE(p.busy);
    EXPECT_TRUE(p.worker);
    EXPECT_EQ(p.composer, "draft");

    for (const std::optional<std::string_view> account : {std::optional<std::string_view>("emp-0002"),
                                                          std::optional<std::string_view>()}) {
        SCOPED_TRACE(account.value_or("no account"));
        // Filled again on each pass, since the reset before it emptied the panel. No account at
        // all is treated as a change too, and leaves account_id empty.
        fill(p);
        reset_assistant_for_account(p, account);
        EXPECT_FALSE(p.busy);
        EXPECT_FALSE(p.worker);
        EXPECT_TRUE(p.transcript.empty());
        EXPECT_TRUE(p.steps.empty());
        EXPECT_TRUE(p.composer.empty());
        EXPECT_FALSE(p.snapshot);
        EXPECT_FALSE(p.copied_item);
        EXPECT_FALSE(p.retry_available);
        EXPECT_FALSE(p.undo_available);
        EXPECT_EQ(p.account_id, account ? std::string(*account) : std::string());
    }
    // The dropped link ends the worker once its request is done.
    workers_.finish(1);
    ASSERT_NO_FATAL_FAILURE(workers_.wait([&] { return workers_.ended == 1; }));
}

}  // namespace
}  // namespace assistant
