/*
 * Checks the chat panel's rules through plain function calls, with no window. The sending tests
 * fill an AssistantPanel, hand it with a ChatRequests to act_on_chat_requests, and then compare
 * the panel's transcript, composer and status with what the start function was given. Two of the
 * tests put the real start_assistant_request behind that call, with a seam in place of its worker
 * thread. The later tests feed key and input-method events to take_send_keys, and transcripts,
 * labels and sizes to the functions that decide what stands under a message and how wide it is.
 */
#include "assistant/chat_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/request_control.h"
#include "text_fixtures.h"

namespace assistant {
namespace {

// A start that records what it was asked and answers as told.
struct FakeStart {
    std::vector<RequestKind> kinds;
    std::string refusal;  // empty: it starts

    // The returned function keeps a pointer to this object, so the FakeStart has to outlive it. A
    // request is recorded before the refusal is looked at, so kinds holds refused requests too. A
    // refusal leaves panel.busy alone, while a start sets it.
    StartRequest function() {
        return [this](AssistantPanel& panel, RequestKind kind) -> platform::Status<std::string> {
            kinds.push_back(kind);
            if (!refusal.empty()) return platform::fail(refusal);
            panel.busy = true;
            return {};
        };
    }
};

TEST(ChatSend, TheMessageLimitCountsBytesAfterTrimming) {
    // Eight bytes in UTF-8: three ASCII characters, three bytes for U+3000 and two for U+00A0. Put
    // on both ends of 4,096 bytes it makes a composer of 4,112 bytes that must still be sent,
    // which fails if the limit is checked before trimming or if trimming knows ASCII spaces alone.
    const std::string space = " \t\n\u3000\u00a0";
    struct Case {
        std::string composer;
        bool sent;
    };
    // The Thai letter takes three bytes, so 1,365 of them plus one "a" land exactly on 4,096. A
    // limit counted in characters would let the 1,366 letters through.
    const Case cases[] = {
        {repeat("a", 4096), true},
        {repeat("a", 4097), false},
        {repeat("ก", 1365), true},  // 4,095 bytes
        {repeat("ก", 1366), false},  // 4,098 bytes
        {space + repeat("a", 4096) + space, true},
        {space + repeat("ก", 1365) + "a" + space, true},  // exactly 4,096
    };
    for (const bool english : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.composer.size());
            AssistantPanel panel;
            panel.english = english;
            panel.composer = c.composer;
            FakeStart start;
            // The third flag of ChatRequests asks for a send. The result says whether the
            // composer's text was taken as a message.
            EXPECT_EQ(act_on_chat_requests(panel, ChatRequests{false, false, true}, start.function()), c.sent);
            if (c.sent) {
                EXPECT_EQ(start.kinds.size(), 1u);
                // The checks below read the first recorded request, so a wrong count moves on to
                // the next case instead of reading past the end. An ASSERT would end the whole
                // table here.
                if (start.kinds.size() != 1u) continue;
                // The expected text comes from the same trimming function the limit relies on; the
                // next test pins the trimmed text to a literal.
                const std::string expected(trimmed_message(c.composer));
                EXPECT_LE(expected.size(), kMaxMessageBytes);
                EXPECT_EQ(std::get<SendMessage>(start.kinds[0]).text, expected);
                EXPECT_TRUE(panel.composer.empty());
                EXPECT_TRUE(panel.status.empty());
            } else {
                // A message over the limit is turned down before the start function is reached.
                // The composer keeps its text with the outer spaces, so the user can shorten it,
                // and the reason goes to the status line rather than into the transcript.
                EXPECT_TRUE(start.kinds.empty());
                EXPECT_EQ(panel.composer, c.composer);
                EXPECT_TRUE(panel.transcript.empty());
                EXPECT_EQ(panel.status, english ? "This message is too long. Please split it into shorter requests."
                                                : "ข้อความยาวเกินไป กรุณาแบ่งเป็นคำขอสั้นลง");
            }
        }
    }
}

TEST(ChatSend, ASentMessageBecomesTheUsersEntryAndClearsTheDraft) {
    AssistantPanel panel;
    panel.transcript.push_back(ChatItem{"earlier answer", {}, false, false, false});
    // A copied mark and a list of steps left from the previous answer, both of which a send has to
    // clear.
    panel.copied_item = 0;
    panel.steps = {ActionStep{"old step", true}};
    panel.composer = "  Open Savoli Ravik for me.\n";
    FakeStart start;
    act_on_chat_requests(panel, ChatRequests{false, false, true}, start.function());
    ASSERT_EQ(start.kinds.size(), 1u);
    EXPECT_EQ(std::get<SendMessage>(start.kinds[0]).text, "Open Savoli Ravik for me.");
    ASSERT_EQ(panel.transcript.size(), 2u);
    // After the text and the steps, the three flags of a ChatItem mark a user's entry, an error
    // and a resolved error.
    EXPECT_EQ(panel.transcript[1], (ChatItem{"Open Savoli Ravik for me.", {}, true, false, false}));
    EXPECT_TRUE(panel.composer.empty());
    EXPECT_TRUE(panel.steps.empty());
    // This asks whether the optional holds a value. An index of 0 left in place would count as
    // true and fail the check.
    EXPECT_FALSE(panel.copied_item);
}

TEST(ChatSend, BlankOrBusyComposerSendsNothing) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(testing::Message() << "busy: " << busy);
        AssistantPanel panel;
        panel.busy = busy;
        // The two rounds have different reasons to send nothing: with busy false the composer is
        // blank once trimmed, U+3000 included, and with busy true it holds real text that must
        // wait.
        panel.composer = busy ? "a real question" : " \u3000\n\t";
        panel.copied_item = 0;
        panel.transcript.push_back(ChatItem{"answer", {}, false, false, false});
        FakeStart start;
        EXPECT_FALSE(act_on_chat_requests(panel, ChatRequests{false, false, true}, start.function()));
        EXPECT_TRUE(start.kinds.empty());
        EXPECT_EQ(panel.transcript.size(), 1u);
        // The draft stays as typed, and the copied mark stays too, since clearing them belongs to
        // a message that was really sent.
        EXPECT_FALSE(panel.composer.empty());
        EXPECT_EQ(panel.copied_item, std::optional<std::size_t>(0));
    }
}

// The real start, whose worker cannot come to life: the user's message stays
// and is followed by the refusal as an interrupted entry.
TEST(ChatSend, ASendThatCannotStartLeavesTheEntryAndAnInterruptedOne) {
    struct Case {
        bool thread_fails;
        std::uint64_t live_before;
        std::string_view refusal;
    };
    // The first case fails when the thread is created. The second already has the largest allowed
    // number of live workers, so it must be refused before start_thread is called, which is why
    // reaching that function is a failure there.
    const Case cases[] = {
        {true, 0, kCannotStartText},
        {false, kMaxLiveAssistantWorkers, kStoppingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // The count of live workers is shared beyond this panel, so the case sets it before the
        // start and the loop puts it back to zero at its end.
        live_assistant_workers() = c.live_before;
        AssistantWorkerSeam seam;
        seam.body = [](AssistantWorkerStart&) { ADD_FAILURE() << "no worker runs"; };
        seam.start_thread = [&](std::string, std::size_t, std::function<void()>) -> platform::Status<> {
            if (c.thread_fails) return platform::fail("Resource temporarily unavailable");
            ADD_FAILURE() << "no thread is started";
            return {};
        };
        AssistantPanel panel;
        panel.composer = "สรุปโปรแกรม Savoli ทั้ง 16 ตัว";
        // True although nothing could start: the message has left the composer and stands in the
        // transcript, and the refusal is told by the entry after it.
        EXPECT_TRUE(act_on_chat_requests(panel, ChatRequests{false, false, true},
                                         [&](AssistantPanel& p, RequestKind kind) {
                                             return start_assistant_request(p, std::move(kind), [] {}, seam);
                                         }));
        EXPECT_EQ(panel.transcript.size(), 2u);
        if (panel.transcript.size() != 2u) continue;
        EXPECT_EQ(panel.transcript[0], (ChatItem{"สรุปโปรแกรม Savoli ทั้ง 16 ตัว", {}, true, false, false}));
        EXPECT_EQ(panel.transcript[1], (ChatItem{std::string(c.refusal), {}, false, true, false}));
        EXPECT_FALSE(panel.busy);
        EXPECT_FALSE(panel.worker);
        EXPECT_TRUE(panel.composer.empty());
        // A start that fails must not leave itself counted. Otherwise repeated failures would add
        // up to the limit and block later requests.
        EXPECT_EQ(live_assistant_workers().load(), c.live_before);
        live_assistant_workers() = 0;
    }
}

TEST(ChatRetryAndUndo, ARefusalReplacesTheStatusLine) {
    struct Case {
        ChatRequests requests;
        std::vector<std::size_t> kinds;  // variant indexes, in order
    };
    // The first flag leads to the request at variant index 1, the second to the one at index 2.
    // With both set, the second is still tried after the first was refused, in that order.
    const Case cases[] = {
        {{true, false, false}, {1}},
        {{false, true, false}, {2}},
        {{true, true, false}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        AssistantPanel panel;
        panel.status = "older status";
        FakeStart start;
        start.refusal = std::string(kBusyText);
        // False because no message was sent. Unlike a send, these requests put no entry in the
        // transcript when they are refused, and kBusyText takes the place of the older status.
        EXPECT_FALSE(act_on_chat_requests(panel, c.requests, start.function()));
        EXPECT_EQ(start.kinds.size(), c.kinds.size());
        if (start.kinds.size() != c.kinds.size()) continue;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(start.kinds[i].index(), c.kinds[i]);
        EXPECT_EQ(panel.status, kBusyText);
        EXPECT_TRUE(panel.transcript.empty());
    }
}

TEST(ChatRetryAndUndo, TheRealStartRefusesWhileBusyAndTheTranscriptStays) {
    AssistantPanel panel;
    panel.busy = true;
    panel.status = "กำลังเตรียมบริบท…";
    panel.transcript.push_back(ChatItem{"failed", {}, false, true, false});
    AssistantWorkerSeam seam;
    // The real start sees panel.busy and gives the refusal itself; this rule only has to carry its
    // text to the status line and leave the failed entry as it was.
    act_on_chat_requests(panel, ChatRequests{false, true, false}, [&](AssistantPanel& p, RequestKind kind) {
        return start_assistant_request(p, std::move(kind), [] {}, seam);
    });
    EXPECT_EQ(panel.status, kBusyText);
    EXPECT_EQ(panel.transcript.size(), 1u);
}

TEST(ComposerKeys, PlainEnterSendsAndIsTakenOtherKeysStay) {
    // A fresh press of Enter with no modifier held. The variants below each differ from it in one
    // field, so a failing case points at that field.
    const KeyEvent enter{true, true, false, false, false, false, false};
    // Enter with one field of the event changed.
    const auto enter_with = [&](bool KeyEvent::*field, bool value) {
        KeyEvent key = enter;
        key.*field = value;
        return key;
    };
    const KeyEvent shift_enter = enter_with(&KeyEvent::shift, true);
    const KeyEvent ctrl_enter = enter_with(&KeyEvent::ctrl, true);
    const KeyEvent alt_enter = enter_with(&KeyEvent::alt, true);
    const KeyEvent command_enter = enter_with(&KeyEvent::command, true);
    const KeyEvent repeated = enter_with(&KeyEvent::repeat, true);
    const KeyEvent released = enter_with(&KeyEvent::pressed, false);
    const KeyEvent other_key{false, true, false, false, false, false, false};
    const ImeEvent started{ImeEventKind::Started, ""};
    const ImeEvent composing_text{ImeEventKind::Composition, "ก"};
    const ImeEvent empty_text{ImeEventKind::Composition, ""};
    const ImeEvent ended{ImeEventKind::Ended, ""};

    struct Case {
        const char* name;
        std::vector<ImeEvent> ime;
        std::vector<KeyEvent> keys;
        bool focused;
        // Whether a composition was open when the repaint began. take_send_keys reads it and
        // writes it back through the same reference, and that is how the state passes from one
        // repaint to the next.
        bool composing_before;
        bool send;
        std::size_t keys_left;
        bool composing_after;
    };
    // Keys that send are removed from the input, and others are left for the text field. Two
    // presses in one repaint give a single send but lose both Enters, leaving the other key. A
    // composition that ends in this repaint still holds Enter back although composing is false
    // afterwards, because that Enter may be the one that ended it. Composition is followed without
    // focus too.
    const Case cases[] = {
        {"plain enter", {}, {enter}, true, false, true, 0, false},
        {"two presses", {}, {enter, other_key, enter}, true, false, true, 1, false},
        {"shift", {}, {shift_enter}, true, false, false, 1, false},
        {"ctrl", {}, {ctrl_enter}, true, false, false, 1, false},
        {"alt", {}, {alt_enter}, true, false, false, 1, false},
        {"command", {}, {command_enter}, true, false, false, 1, false},
        {"held down", {}, {repeated, repeated}, true, false, false, 2, false},
        {"release", {}, {released}, true, false, false, 1, false},
        {"unfocused", {}, {enter}, false, false, false, 1, false},
        {"still composing", {}, {enter}, true, true, false, 1, true},
        {"composition event", {composing_text}, {enter}, true, false, false, 1, true},
        {"empty composition", {empty_text}, {enter}, true, true, false, 1, false},
        {"ended this repaint", {ended}, {enter}, true, true, false, 1, false},
        {"start is not counted", {started}, {enter}, true, false, true, 0, false},
        {"unfocused composition", {composing_text}, {}, false, false, false, 0, true},
    };
    for (const Case& c : cases) {
        ComposerInput input{c.ime, c.keys};
        bool composing = c.composing_before;
        EXPECT_EQ(take_send_keys(input, c.focused, composing), c.send) << c.name;
        EXPECT_EQ(input.keys.size(), c.keys_left) << c.name;
        EXPECT_EQ(composing, c.composing_after) << c.name;
    }
}

// The window's input-method notices (Windows) in the rule's terms: a
// composition begun or its Enter keeps Enter from sending, its end too in
// its own repaint, and the next repaint sends again.
TEST(ChatRules, WindowCompositionNoticesKeepTheirEnterFromSending) {
    using platform::InputMethodNotice;
    const KeyEvent enter{true, true, false, false, false, false, false};
    struct Case {
        const char* name;
        std::vector<InputMethodNotice> notices;
        bool composing_before;
        bool send;
        bool composing_after;
    };
    // A Started event alone did not hold Enter back in the previous table, so ime_events_of has to
    // give CompositionStarted a form that does. Begun and ended in one repaint has composing false
    // before and after, so the flag by itself cannot stop that Enter; the events must be looked
    // at.
    const Case cases[] = {
        {"composition begun", {InputMethodNotice::CompositionStarted}, false, false, true},
        {"its Enter", {InputMethodNotice::CompositionEnter}, true, false, true},
        {"its Enter and its end", {InputMethodNotice::CompositionEnter, InputMethodNotice::CompositionEnded}, true, false,
         false},
        {"begun and ended in one repaint",
         {InputMethodNotice::CompositionStarted, InputMethodNotice::CompositionEnded}, false, false, false},
        {"the repaint after", {}, false, true, false},
    };
    for (const Case& c : cases) {
        ComposerInput input{ime_events_of(c.notices), {enter}};
        bool composing = c.composing_before;
        EXPECT_EQ(take_send_keys(input, true, composing), c.send) << c.name;
        EXPECT_EQ(composing, c.composing_after) << c.name;
    }
}

ChatItem user(std::string text) { return ChatItem{std::move(text), {}, true, false, false}; }
ChatItem answer(std::string text) { return ChatItem{std::move(text), {}, false, false, false}; }
// Unresolved unless told otherwise, so a plain failure() is one that can be tried again.
ChatItem failure(std::string text, bool resolved = false) {
    return ChatItem{std::move(text), {}, false, true, resolved};
}

TEST(MessageActions, TryAgainAndUndoStandUnderTheLastUnresolvedEntries) {
    struct Expect {
        std::size_t entry;
        MessageActions actions;
    };
    struct Case {
        const char* name;
        std::vector<ChatItem> transcript;
        bool retry_available;
        bool undo_available;
        bool busy;
        std::optional<std::size_t> undo_entry;
        std::optional<std::size_t> retry_entry;
        std::vector<Expect> expect;
    };
    // The actions are listed as try again, copy, undo. Marks depend on the transcript alone: with
    // nothing available, the failure at 1 still gets both marks but shows no action. In the second
    // case the failure at 1 keeps try again while undo moves to the answer at 3. A running request
    // hides both but leaves copy on answers.
    const Case cases[] = {
        {"failure last",
         {user("a"), answer("b"), user("c"), failure("d", true), answer("e"), user("f"), failure("g")},
         true, true, false, 6, 6,
         {{1, {false, true, false}}, {4, {false, true, false}}, {6, {true, false, true}}, {0, {}}, {3, {}}}},
        {"answer after a failure",
         {user("a"), failure("b"), user("c"), answer("d")},
         true, true, false, 3, 1,
         {{1, {true, false, false}}, {3, {false, true, true}}}},
        {"nothing available",
         {user("a"), failure("b")},
         false, false, false, 1, 1,
         {{1, {false, false, false}}}},
        {"while a request runs",
         {user("a"), failure("b"), answer("c")},
         true, true, true, 2, 1,
         {{1, {false, false, false}}, {2, {false, true, false}}}},
        {"only resolved failures",
         {user("a"), failure("b", true), answer("c")},
         true, true, false, 2, std::nullopt,
         {{1, {false, false, false}}, {2, {false, true, true}}}},
        {"user entries only", {user("a")}, true, true, false, std::nullopt, std::nullopt, {{0, {}}}},
    };
    for (const Case& c : cases) {
        AssistantPanel panel;
        panel.transcript = c.transcript;
        panel.retry_available = c.retry_available;
        panel.undo_available = c.undo_available;
        panel.busy = c.busy;
        const TranscriptMarks marks = find_transcript_marks(panel.transcript);
        EXPECT_EQ(marks.undo_entry, c.undo_entry) << c.name;
        EXPECT_EQ(marks.retry_entry, c.retry_entry) << c.name;
        for (const Expect& e : c.expect) {
            const MessageActions got = message_actions(panel, marks, e.entry);
            EXPECT_EQ(got.try_again, e.actions.try_again) << c.name << " entry " << e.entry;
            EXPECT_EQ(got.copy, e.actions.copy) << c.name << " entry " << e.entry;
            EXPECT_EQ(got.undo, e.actions.undo) << c.name << " entry " << e.entry;
        }
    }
}

TEST(MessageActions, CopiedFollowsTheLastCopyUntilTheNextMessage) {
    AssistantPanel panel;
    panel.english = true;
    panel.transcript = {user("a"), answer("b"), user("c"), answer("d")};
    EXPECT_EQ(copy_label(panel, 1), "Copy");
    panel.copied_item = 1;
    EXPECT_EQ(copy_label(panel, 1), "Copied");
    EXPECT_EQ(copy_label(panel, 3), "Copy");
    panel.copied_item = 3;
    EXPECT_EQ(copy_label(panel, 1), "Copy");
    panel.english = false;
    EXPECT_EQ(copy_label(panel, 3), "คัดลอกแล้ว");
    panel.composer = "e";
    FakeStart start;
    // Sending adds an entry after index 3, so that answer keeps its index. Its label goes back
    // because the send clears copied_item.
    act_on_chat_requests(panel, ChatRequests{false, false, true}, start.function());
    EXPECT_EQ(copy_label(panel, 3), "คัดลอก");
}

TEST(ChatTexts, HeadingsCountStepsAndUndoNamesTheTarget) {
    // The flags are running and English. A count of zero is left out together with its separator.
    EXPECT_EQ(action_steps_heading(true, true, 0), "Working");
    EXPECT_EQ(action_steps_heading(true, false, 2), "กำลังดำเนินการ · 2");
    EXPECT_EQ(action_steps_heading(false, true, 12), "Actions taken · 12");
    EXPECT_EQ(action_steps_heading(false, false, 0), "ขั้นตอนที่ดำเนินการ");
    EXPECT_EQ(undo_label(ChatTarget::VideoEditor, false), "เลิกทำการแก้ไขล่าสุด · Ravik");
    EXPECT_EQ(undo_label(ChatTarget::Hub, true), "Undo last edit · Savoli");
    EXPECT_EQ(undo_label(ChatTarget::IllustrationEditor, true), "Undo last edit · Linto");
}

TEST(ChatLayout, ListHeightAndBubbleWidths) {
    struct Height {
        float available;
        float list;
    };
    // The list gets the available height less 142, but no less than 115: 258 gives 116, 257 gives
    // exactly 115, and 100 is held at 115.
    for (const Height h : {Height{600, 458}, Height{258, 116}, Height{257, 115}, Height{100, 115}})
        EXPECT_FLOAT_EQ(message_list_height(h.available), h.list) << h.available;
    struct Width {
        bool user;
        float column;
        float bubble;
        float content;
    };
    // A user's bubble takes 88 percent of the column but at least 180, even in a column of 150;
    // other bubbles take the full column. The content is 32 narrower than its bubble and at least
    // 100, so 120 gives 100 and not 88.
    const Width widths[] = {
        {true, 1000, 880, 848}, {true, 860, 756.8f, 724.8f}, {true, 200, 180, 148},
        {true, 150, 180, 148},  {false, 500, 500, 468},      {false, 120, 120, 100},
    };
    for (const Width& w : widths) {
        EXPECT_FLOAT_EQ(bubble_max_width(w.user, w.column), w.bubble) << w.column;
        EXPECT_FLOAT_EQ(bubble_content_width(w.bubble), w.content) << w.column;
    }
}

}  // namespace
}  // namespace assistant
