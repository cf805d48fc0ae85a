/*
 * Tests the assistant page's state without drawing it: how worker events change the panel, what
 * the two resets clear, and the layout sums. LinkedPanel connects a panel to channels whose other
 * ends the test holds, so a test queues events with send and then calls drain_assistant_events
 * once to apply them. Events count only when their seq equals the panel's, and destroying the
 * event sender stands for a worker that is gone. The resets and layout functions are called
 * directly on plain values.
 */
#include "assistant/page_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "result_checks.h"

namespace assistant {
namespace {

// A panel with a worker link whose far ends stay with the test.
struct LinkedPanel {
    AssistantPanel panel;
    // Optional so that a test can destroy the only sender with reset(), which the panel sees as a
    // closed channel.
    std::optional<platform::Sender<AssistantEvent>> events;
    // Held only to keep the request channel's receiving end alive as long as the panel.
    std::optional<platform::Receiver<AssistantRequest>> requests;

    LinkedPanel() {
        auto request_channel = platform::make_bounded_channel<AssistantRequest>(1);
        auto event_channel = platform::make_unbounded_channel<AssistantEvent>();
        panel.worker.emplace(AssistantWorkerLink{std::move(request_channel.sender),
                                                 std::move(event_channel.receiver), std::make_shared<CancelSlot>()});
        events.emplace(std::move(event_channel.sender));
        requests.emplace(std::move(request_channel.receiver));
        // The tests rely on this number: 7 is the running request, 6 the one stopped before it and
        // 8 a later one.
        panel.seq = 7;
        panel.busy = true;
        panel.status = "กำลังเตรียมบริบท…";
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without
    // the event.
    void send(std::uint64_t seq, decltype(AssistantEvent::payload) payload) {
        ASSERT_TRUE(succeeded(events->try_send(AssistantEvent{seq, std::move(payload)})));
    }
};

ContextSnapshot snapshot_of(ChatTarget target, std::string title) {
    ContextSnapshot snapshot;
    snapshot.target = target;
    snapshot.title = std::move(title);
    snapshot.app_version = "1.0.0";
    return snapshot;
}

TEST(AssistantEventPump, EventsOfAnotherRequestOrTargetChangeNothing) {
    struct Case {
        const char* name;
        std::uint64_t seq;
        decltype(AssistantEvent::payload) payload;
    };
    // Both 6 and 8 are ignored, so the seq must be equal and not merely recent enough. The last
    // case has the right seq but a snapshot for a target other than the panel's, and is dropped
    // for that reason alone. The finished event carries both flags set, so a leak would show up as
    // an available retry or undo.
    const std::vector<Case> cases = {
        {"status sent just before a stop", 6, StatusEvent{"old status"}},
        {"step of a later request", 8, StepEvent{ActionStep{"old step", true}}},
        {"finished of the stopped request", 6, FinishedEvent{Message{"old answer"}, true, true}},
        {"snapshot of the stopped request", 6, SnapshotEvent{snapshot_of(ChatTarget::Hub, "old")}},
        {"snapshot of the current request, another target", 7,
         SnapshotEvent{snapshot_of(ChatTarget::ImageEditor, "other target")}},
    };
    for (const Case& c : cases) {
        // A fresh panel for each case, so that one event getting through cannot affect the next
        // check.
        LinkedPanel linked;
        linked.send(c.seq, c.payload);
        drain_assistant_events(linked.panel);
        const AssistantPanel& panel = linked.panel;
        EXPECT_TRUE(panel.busy) << c.name;
        EXPECT_EQ(panel.status, "กำลังเตรียมบริบท…") << c.name;
        EXPECT_TRUE(panel.steps.empty()) << c.name;
        EXPECT_TRUE(panel.transcript.empty()) << c.name;
        EXPECT_FALSE(panel.snapshot) << c.name;
        EXPECT_FALSE(panel.retry_available || panel.undo_available) << c.name;
        EXPECT_TRUE(panel.worker) << c.name;
    }
}

TEST(AssistantEventPump, StepsBeforeFinishedInOneDrainLandInTheNewItemInOrder) {
    LinkedPanel linked;
    linked.panel.target = ChatTarget::VideoEditor;
    // Set beforehand so that the test can see the finished event clear it.
    linked.panel.retry_available = true;
    linked.send(7, StatusEvent{"กำลังส่งคำขอ"});
    linked.send(7, SnapshotEvent{snapshot_of(ChatTarget::VideoEditor, "Trailer")});
    linked.send(7, StepEvent{ActionStep{"first", true}});
    // A stale step between two valid ones must vanish without disturbing their order.
    linked.send(6, StepEvent{ActionStep{"stale", true}});
    linked.send(7, StepEvent{ActionStep{"second", false}});
    linked.send(7, StepEvent{ActionStep{"third", true}});
    linked.send(7, FinishedEvent{Message{"Done."}, false, true});
    linked.send(7, StatusEvent{"after the end"});
    drain_assistant_events(linked.panel);

    const AssistantPanel& panel = linked.panel;
    const std::vector<ActionStep> steps{{"first", true}, {"second", false}, {"third", true}};
    EXPECT_FALSE(panel.busy);
    EXPECT_FALSE(panel.retry_available);
    EXPECT_TRUE(panel.undo_available);
    ASSERT_EQ(panel.transcript.size(), 1U);
    // The finished item takes the steps gathered so far, here three of the four sent.
    EXPECT_EQ(panel.transcript[0], (ChatItem{"Done.", steps, false, false, false}));
    EXPECT_EQ(panel.steps, steps) << "the steps stay until the next request";
    ASSERT_TRUE(panel.snapshot);
    EXPECT_EQ(panel.snapshot->title, "Trailer");
    // Draining takes everything waiting: a late status of the same request still applies.
    EXPECT_EQ(panel.status, "after the end");
    EXPECT_TRUE(panel.worker);
}

TEST(AssistantEventPump, AFinishedRetryResolvesTheInterruptedItem) {
    LinkedPanel linked;
    linked.panel.retrying = true;
    // The question is followed by the failed answer that the retry is for. That item is kept and
    // marked resolved, and the new answer is added after it, giving three items.
    linked.panel.transcript = {ChatItem{"question", {}, true, false, false},
                               ChatItem{"ขัดข้อง", {}, false, true, false}};
    linked.send(7, FinishedEvent{Message{"answer"}, false, false});
    drain_assistant_events(linked.panel);
    ASSERT_EQ(linked.panel.transcript.size(), 3U);
    EXPECT_TRUE(linked.panel.transcript[1].resolved);
    EXPECT_EQ(linked.panel.transcript[2].text, "answer");
    EXPECT_FALSE(linked.panel.retrying);
}

TEST(AssistantEventPump, TheWorkerGoneWhileBusyFailsOnceAndLeavesThePageUsable) {
    LinkedPanel linked;
    linked.panel.retry_available = true;
    // Queued before the sender goes away, so it must still be delivered and end up in the error
    // item.
    linked.send(7, StepEvent{ActionStep{"opened", true}});
    linked.events.reset();  // every sender gone
    drain_assistant_events(linked.panel);
    // The first drain drops the link, so the second finds no worker and must not add another error
    // item.
    drain_assistant_events(linked.panel);

    const AssistantPanel& panel = linked.panel;
    ASSERT_EQ(panel.transcript.size(), 1U);
    EXPECT_EQ(panel.transcript[0],
              (ChatItem{std::string(kWorkerGoneText), {ActionStep{"opened", true}}, false, true, false}));
    EXPECT_FALSE(panel.busy || panel.retry_available || panel.retrying);
    EXPECT_TRUE(panel.status.empty());
    EXPECT_FALSE(panel.worker);
}

TEST(AssistantEventPump, TheWorkerGoneWhileRetryingReplacesTheFailedItem) {
    LinkedPanel linked;
    linked.panel.retrying = true;
    // Here the new error takes the place of the old one, so the count stays at two. Without a
    // retry it would be added as a new item.
    linked.panel.transcript = {ChatItem{"question", {}, true, false, false},
                               ChatItem{"timed out", {}, false, true, false}};
    linked.events.reset();
    drain_assistant_events(linked.panel);
    ASSERT_EQ(linked.panel.transcript.size(), 2U);
    EXPECT_EQ(linked.panel.transcript[1].text, kWorkerGoneText);
    EXPECT_TRUE(linked.panel.transcript[1].is_error);
    EXPECT_FALSE(linked.panel.retrying);
}

TEST(AssistantEventPump, TheWorkerGoneWhileIdleOnlyDropsTheLink) {
    LinkedPanel linked;
    linked.panel.busy = false;
    linked.panel.status.clear();
    // With no request running nothing has failed, so neither an error item nor the loss of undo is
    // expected.
    linked.panel.undo_available = true;
    linked.panel.transcript = {ChatItem{"answer", {}, false, false, false}};
    linked.events.reset();
    drain_assistant_events(linked.panel);
    EXPECT_FALSE(linked.panel.worker);
    EXPECT_EQ(linked.panel.transcript.size(), 1U);
    EXPECT_TRUE(linked.panel.undo_available);
}

// A panel in the middle of a conversation.
AssistantPanel filled_panel() {
    LinkedPanel linked;
    // The moved panel keeps its worker link and seq 7, but the far ends of the channels die with
    // `linked` on return. It suits the reset tests, which do not drain; a drain would find the
    // worker gone.
    AssistantPanel panel = std::move(linked.panel);
    panel.busy = false;
    panel.english = true;
    panel.target = ChatTarget::IllustrationEditor;
    panel.account_id = "u-1";
    panel.transcript = {ChatItem{"hi", {}, true, false, false}, ChatItem{"failed", {}, false, true, false}};
    panel.steps = {ActionStep{"step", true}};
    panel.composer = "draft";
    panel.status = "status";
    panel.retry_available = true;
    panel.undo_available = true;
    panel.retrying = true;
    panel.copied_item = 1;
    panel.snapshot = snapshot_of(ChatTarget::IllustrationEditor, "Poster");
    return panel;
}

// Holds what both resets have in common. The composer is left out because a new chat empties it
// and a target change keeps it. The account must survive both.
void expect_conversation_cleared(const AssistantPanel& panel) {
    EXPECT_FALSE(panel.worker);
    EXPECT_TRUE(panel.transcript.empty());
    EXPECT_TRUE(panel.steps.empty());
    EXPECT_TRUE(panel.status.empty());
    EXPECT_FALSE(panel.retry_available || panel.undo_available || panel.retrying || panel.busy);
    EXPECT_FALSE(panel.copied_item);
    EXPECT_FALSE(panel.snapshot);
    EXPECT_EQ(panel.account_id, "u-1");
}

TEST(AssistantPageResets, NewChatKeepsLanguageAndTargetAndEmptiesTheComposer) {
    AssistantPanel panel = filled_panel();
    const std::uint64_t seq = panel.seq;
    apply_new_chat_reset(panel);
    expect_conversation_cleared(panel);
    EXPECT_TRUE(panel.composer.empty());
    EXPECT_TRUE(panel.english);
    EXPECT_EQ(panel.target, ChatTarget::IllustrationEditor);
    EXPECT_EQ(panel.seq, seq) << "New chat sends no stop";
}

TEST(AssistantPageResets, ATargetChangeStopsTheRequestAndKeepsTheComposer) {
    AssistantPanel panel = filled_panel();
    panel.busy = true;
    // Copies of a flag share one state, so this copy still shows the stop after the reset has
    // dealt with the panel's own flag.
    const platform::CancelFlag running = panel.cancel;
    platform::CancelFlag client_flag;
    // The slot is how a stop reaches the flag of the call in progress. The reset drops the worker
    // link, so the test keeps its own copy to look at afterwards.
    panel.worker->cancel_slot->flag = client_flag;
    // The new target is set before the reset, which must leave it alone. The seq going from 7 to 8
    // is what makes late events of the stopped request miss.
    panel.target = ChatTarget::ImageEditor;
    apply_target_reset(panel);
    expect_conversation_cleared(panel);
    EXPECT_EQ(panel.composer, "draft");
    EXPECT_EQ(panel.target, ChatTarget::ImageEditor);
    EXPECT_TRUE(running.raised());
    EXPECT_TRUE(client_flag.raised());
    EXPECT_EQ(panel.seq, 8U) << "the stopped request's events no longer apply";
}

TEST(AssistantPageLayout, ColumnSums) {
    struct Case {
        float width;
        float height;
        bool wide;
        float chat_width;
        float pane_width;
        float column_height;
    };
    // A wide page starts at 1040 and gives up 266 beside the chat: 1040 - 266 = 774 and 1400 - 266
    // = 1134. The pane takes 242 of that, which leaves 24. One unit narrower, the chat gets the
    // full 1039 and there is no pane. Chat width and height do not go below 220, so 150 x 100
    // becomes 220 x 220.
    const Case cases[] = {
        {1040, 600, true, 774, 242, 600},
        {1039, 600, false, 1039, 0, 600},
        {150, 100, false, 220, 0, 220},
        {1400, 219.5f, true, 1134, 242, 220},
    };
    for (const Case& c : cases) {
        const bool wide = is_wide_assistant_page(c.width);
        EXPECT_EQ(wide, c.wide) << c.width;
        const AssistantColumns columns = size_assistant_columns(wide, c.width, c.height);
        EXPECT_EQ(columns.chat_width, c.chat_width) << c.width;
        EXPECT_EQ(columns.pane_width, c.pane_width) << c.width;
        EXPECT_EQ(columns.reserve, c.wide ? 266.0f : 0.0f) << c.width;
        EXPECT_EQ(columns.height, c.column_height) << c.width;
    }
}

TEST(AssistantPageLayout, ChatContentIsCentredAndAtMost860Wide) {
    struct Case {
        float chat_width;
        float margin;
        float width;
    };
    // Whatever exceeds 860 is split evenly: (1000 - 860) / 2 = 70. At 861.1 half the excess is
    // 0.55, or 17.6 thirty-seconds, which rounds to 18 / 32 = 0.5625. That value is exact in a
    // float, so plain equality works. At 860 or below the margin is zero.
    const Case cases[] = {
        {1000, 70, 860},
        {860, 0, 860},
        {220, 0, 220},
        {861.1f, 0.5625f, 860},  // 0.55 rounded to the nearest 1/32
    };
    for (const Case& c : cases) {
        const ChatContentPlace place = place_chat_content(c.chat_width);
        EXPECT_EQ(place.left_margin, c.margin) << c.chat_width;
        EXPECT_EQ(place.width, c.width) << c.chat_width;
    }
}

TEST(AssistantPageLayout, RepaintsEvery100MsOnlyWhileBusy) {
    // A new panel is idle and gives no delay at all, which is different from a delay of zero.
    AssistantPanel panel;
    EXPECT_FALSE(assistant_repaint_delay(panel));
    panel.busy = true;
    EXPECT_EQ(assistant_repaint_delay(panel), std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace assistant
