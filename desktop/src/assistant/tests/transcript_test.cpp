#include "assistant/transcript.h"

#include <gtest/gtest.h>

#include <string>

#include "text_fixtures.h"

namespace assistant {
namespace {

const std::string kThai = "\xE0\xB8\x81";  // one character, three bytes

ChatItem failure_item(std::string text, bool resolved = false) { return {std::move(text), {}, false, true, resolved}; }
ChatItem user_item(std::string text) { return {std::move(text), {}, true, false, false}; }

TEST(Transcript, RetryResolvesOrOverwritesTheNewestOpenFailure) {
    const std::vector<ActionStep> steps = {{"read", true}, {"edit", false}};
    struct Case {
        const char* what;
        std::vector<ChatItem> before;
        ReplyOutcome outcome;
        bool retrying;
        std::vector<ChatItem> after;
    };
    const Case cases[] = {
        {"a message while retrying resolves the newest open failure",
         {failure_item("old"), failure_item("older", true), user_item("q"), failure_item("f")},
         Message{"answer"},
         true,
         {failure_item("old"), failure_item("older", true), user_item("q"), failure_item("f", true),
          ChatItem{"answer", steps, false, false, false}}},
        {"a failure while retrying overwrites it and adds nothing",
         {failure_item("f"), user_item("q")},
         Failure{"again"},
         true,
         {ChatItem{"again", steps, false, true, false}, user_item("q")}},
        {"no open failure: appended",
         {failure_item("f", true)},
         Failure{"new"},
         true,
         {failure_item("f", true), ChatItem{"new", steps, false, true, false}}},
        {"not retrying: appended, the failure stays open",
         {failure_item("f")},
         Message{"m"},
         false,
         {failure_item("f"), ChatItem{"m", steps, false, false, false}}},
    };
    for (const Case& c : cases) {
        std::vector<ChatItem> transcript = c.before;
        append_assistant_message(transcript, steps, c.outcome, c.retrying);
        EXPECT_EQ(transcript, c.after) << c.what;
    }
}

TEST(Transcript, LabelsAndDisplayTextsCountCharacters) {
    EXPECT_EQ(clip_label(repeat(kThai, 300)), repeat(kThai, 256));
    EXPECT_EQ(clip_label(repeat(kThai, 300)).size(), 768u);
    EXPECT_EQ(clip_label(repeat(kThai, 256)), repeat(kThai, 256));
    EXPECT_EQ(clip_label(""), "");

    const std::string title = repeat("t", 100) + "\n" + repeat("u", 149);
    EXPECT_EQ(sanitize_display_text(title, 200), repeat("t", 100) + repeat("u", 100));
    EXPECT_EQ(sanitize_display_text(repeat("v", 45), 32), repeat("v", 32));
    EXPECT_EQ(sanitize_display_text("a\x7f" "b\xC2\x85" "c\xC2\xA0", 10), "abc\xC2\xA0");
    EXPECT_EQ(sanitize_display_text("abc", 0), "");
}

TEST(Transcript, HistoryNoteOnlyAfterTheUserOrAResult) {
    using native_auth::AssistantMessage;
    using native_auth::ToolMessage;
    using native_auth::TurnMessage;
    using native_auth::UserMessage;
    struct Case {
        std::vector<TurnMessage> history;
        bool added;
    };
    const Case cases[] = {
        {{}, false},
        {{UserMessage{"q"}}, true},
        {{UserMessage{"q"}, AssistantMessage{"a", {}}}, false},
        {{UserMessage{"q"}, AssistantMessage{"", {}}, ToolMessage{"t/0", "command_run", {}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        auto history = c.history;
        push_history_note(history, "note");
        EXPECT_EQ(history.size(), c.history.size() + (c.added ? 1 : 0));
        if (history.size() != c.history.size() + (c.added ? 1 : 0)) continue;
        if (c.added) {
            EXPECT_EQ(history.back(), TurnMessage(AssistantMessage{"note", {}}));
        }
    }
}

}  // namespace
}  // namespace assistant
