/*
 * Checks how a new conversation is set up, how editor context becomes the snapshot shown to the
 * page, and when the guard between steps stops a request. The tests start no services or threads
 * of their own: events go through an in-memory channel read back in the same test, and the session
 * monitor is built by hand on a manual clock. Editor replies and selections are given as JSON
 * text.
 */
#include "assistant/chat_client.h"

#include <gtest/gtest.h>

#include "free_json_text.h"

#include <memory>
#include <string>

#include "manual_clock.h"
#include "result_checks.h"
#include "settings/hub_version.h"

namespace assistant {
namespace {

using native_auth::FreeJson;

using native_auth_test::free_json;

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Both clients use the same account, so the differing ids show that a conversation id does not
// depend on the account alone.
TEST(ChatClient, StartsWithItsOwnConversationAndTheHubVersion) {
    const HubChatClient a = new_hub_chat_client("emp-0001");
    const HubChatClient b = new_hub_chat_client("emp-0001");
    EXPECT_EQ(a.account_id, "emp-0001");
    EXPECT_TRUE(a.conversation_id.starts_with("hub-chat-"));
    EXPECT_NE(a.conversation_id, b.conversation_id);
    EXPECT_EQ(a.version, settings::hub_version);
    EXPECT_EQ(a.target, ChatTarget::Hub);
    EXPECT_EQ(a.has_document, Tristate::Unknown);
}

TEST(ChatClient, SnapshotCountsTheFirstSelectionMemberThatApplies) {
    struct Case {
        const char* selection;
        Tristate has_document;
        std::optional<std::uint64_t> count;
    };
    // A `selectedCount` that is too large, negative or fractional is passed over and the length of
    // a list is used instead; 1,000,000 is still accepted and 2,000,000 is not. An empty list
    // counts as 0, which differs from no count at all. A `layers` that is not a list gives way to
    // `objects`, and a known absence of a document suppresses even a valid count.
    const Case cases[] = {
        {R"({"selectedCount":2000000,"layers":[1,2,3]})", Tristate::Yes, 3},
        {R"({"selectedCount":-1,"layers":[1,2,3]})", Tristate::Yes, 3},
        {R"({"selectedCount":2.5,"layers":[1,2,3]})", Tristate::Unknown, 3},
        {R"({"selectedCount":1000000})", Tristate::Yes, 1'000'000},
        {R"({"clips":[]})", Tristate::Yes, 0},
        {R"({"layers":{},"objects":[1]})", Tristate::Yes, 1},
        {R"({"selectedCount":5})", Tristate::No, std::nullopt},
        {R"([1,2])", Tristate::Yes, std::nullopt},
        {R"({})", Tristate::Yes, std::nullopt},
    };
    for (const Case& c : cases) {
        HubChatClient conversation = new_hub_chat_client("a");
        // A new client targets the hub, so an editor has to be set before its document state can
        // matter.
        conversation.target = ChatTarget::VideoEditor;
        conversation.has_document = c.has_document;
        conversation.context.selection = free_json(c.selection);
        EXPECT_EQ(context_snapshot_of(conversation).selected_count, c.count) << c.selection;
    }
}

TEST(ChatClient, SnapshotEventTakesTheEditorsDocumentFlagAndCleanTexts) {
    auto channel = platform::make_unbounded_channel<AssistantEvent>();
    HubChatClient conversation = new_hub_chat_client("a");
    conversation.target = ChatTarget::ImageEditor;
    conversation.version = repeat("9", 45);
    // The title has 120 + 1 + 129 = 250 characters. The expected 120 + 80 = 200 shows that the
    // line break is removed before the cut; cutting first would leave 79 of the second letter.
    conversation.context.title = repeat("t", 120) + "\n" + repeat("u", 129);
    conversation.context.dirty = true;
    conversation.context.selection = free_json(R"({"selectedCount":4})");
    // The selection holds a count of 4, yet the reply says there is no document, so the first
    // snapshot must carry none.
    summarize_context_snapshot(conversation, 7, channel.sender, free_json(R"({"hasDocument":false})").value());
    // Uses the same conversation as the call above, so the No stored there is what an unusable
    // flag must leave in place. Swapping the two calls would lose that check.
    summarize_context_snapshot(conversation, 8, channel.sender, free_json(R"({"hasDocument":"yes"})").value());

    auto first = channel.receiver.try_receive();
    ASSERT_TRUE(succeeded(first));
    EXPECT_EQ(first->seq, 7u);
    const ContextSnapshot& snapshot = std::get<SnapshotEvent>(first->payload).snapshot;
    EXPECT_EQ(snapshot.has_document, Tristate::No);
    EXPECT_FALSE(snapshot.selected_count);
    EXPECT_EQ(snapshot.title, repeat("t", 120) + repeat("u", 80));
    EXPECT_EQ(snapshot.app_version, repeat("9", 32));
    EXPECT_EQ(snapshot.dirty, Tristate::Yes);
    EXPECT_EQ(snapshot.target, ChatTarget::ImageEditor);
    auto second = channel.receiver.try_receive();
    ASSERT_TRUE(succeeded(second));
    EXPECT_EQ(std::get<SnapshotEvent>(second->payload).snapshot.has_document, Tristate::No) << "a non-boolean kept it";

    // The hub never knows of a document.
    conversation.target = ChatTarget::Hub;
    // The flag is a proper boolean here, so the Unknown expected below comes from the hub target
    // and not from a malformed reply.
    summarize_context_snapshot(conversation, 9, channel.sender, free_json(R"({"hasDocument":true})").value());
    auto third = channel.receiver.try_receive();
    ASSERT_TRUE(succeeded(third));
    EXPECT_EQ(std::get<SnapshotEvent>(third->payload).snapshot.has_document, Tristate::Unknown);
}

// A monitor built by hand: a snapshot for one account, on a clock the test holds.
struct HandMonitor {
    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    platform::Channel<native_auth::MonitorStop> wake = platform::make_unbounded_channel<native_auth::MonitorStop>();
    std::unique_ptr<native_auth::SessionMonitor> monitor;

    explicit HandMonitor(std::string account) {
        // The generation is left at its default, which the guard test below matches with 0. The
        // monitor shares this cell and its clock, so advancing `clock` is enough to let the
        // snapshot lapse.
        auto cell = std::make_shared<native_auth::SnapshotCell>();
        cell->clock = clock;
        cell->snapshot.account = native_auth::Account{std::move(account), "name"};
        cell->snapshot.valid_until = clock->now() + std::chrono::seconds(60);
        monitor = std::make_unique<native_auth::SessionMonitor>(wake.sender, cell, platform::CancelFlag());
    }
};

TEST(ChatClient, StepGuardStopsForACancelFirstThenForAnyAccountChange) {
    // The texts are spelled out instead of taken from the code under test, so a change of wording
    // fails here.
    const std::string stopped = "หยุดคำขอแล้ว";
    const std::string changed = "บัญชีเปลี่ยนแล้ว หยุดคำสั่งของผู้ช่วย คุณยังทำงานต่อได้";
    const HubChatClient client = new_hub_chat_client("emp-0001");
    AssistantRequest request{SendMessage{"q"}, platform::CancelFlag(), 1, ChatTarget::Hub};

    HandMonitor same("emp-0001");
    EXPECT_EQ(check_assistant_step(client, request, *same.monitor, 0), std::nullopt);
    EXPECT_EQ(check_assistant_step(client, request, *same.monitor, 1), changed);  // another generation

    HandMonitor other("emp-0002");
    EXPECT_EQ(check_assistant_step(client, request, *other.monitor, 0), changed);

    // Advances exactly to `valid_until`, so the snapshot must count as lapsed at that moment and
    // not just after it. The other monitor has its own clock and is not affected.
    same.clock->advance(std::chrono::seconds(60));  // the snapshot lapsed
    EXPECT_EQ(check_assistant_step(client, request, *same.monitor, 0), changed);

    request.cancel.raise();
    // This monitor would give the account text on its own, so getting the stopped text proves that
    // the cancel is checked first.
    EXPECT_EQ(check_assistant_step(client, request, *other.monitor, 0), stopped);
}

}  // namespace
}  // namespace assistant
