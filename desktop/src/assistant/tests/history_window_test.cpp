/*
 * Checks that apply_history_window trims a chat history in place to at most 28 messages and 12,288
 * serialized bytes by dropping whole turns from the front. The builders make histories that sit
 * exactly on a limit or one past it, measured with bytes_of. A history that cannot be brought
 * within the rules gives an error text and stays as it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assistant/request_loop.h"
#include "free_json_text.h"

namespace assistant {
namespace {

namespace na = native_auth;
using History = std::vector<na::TurnMessage>;

std::size_t bytes_of(const History& history) { return na::serialize_turn_messages(history).size(); }

// `turns` turns of a user message and an answer, then the current message.
History turns_then_user(std::size_t turns) {
    History history;
    for (std::size_t i = 0; i < turns; ++i) {
        history.push_back(na::UserMessage{"ask " + std::to_string(i)});
        history.push_back(na::AssistantMessage{"answer " + std::to_string(i), {}});
    }
    history.push_back(na::UserMessage{"now"});
    return history;
}

// One turn with a call and its result, padded so that its compact form is
// `total` bytes.
History one_call_turn(std::size_t total) {
    na::ToolCall call{"t1/0", "command_list", native_auth_test::free_json("{}")};
    History history{na::UserMessage{"list"}, na::AssistantMessage{"", {call}},
                    na::ToolMessage{"t1/0", "command_list", native_auth_test::free_json(R"({"note":""})")}};
    // The note is still empty here, so base counts everything except the padding. Each 'n' adds
    // one byte to the compact form, so total - base of them land exactly on total. A total below
    // base would wrap the unsigned subtraction.
    const std::size_t base = bytes_of(history);
    std::get<na::ToolMessage>(history[2]).result =
        native_auth_test::free_json(R"({"note":")" + std::string(total - base, 'n') + R"("})");
    return history;
}

// A first turn padded so that the whole history is `total` bytes.
History two_turns(std::size_t total) {
    History history{na::UserMessage{""}, na::AssistantMessage{"done", {}}, na::UserMessage{"again"}};
    // Measured while the content is still empty, so the padding fills exactly the bytes that are
    // missing.
    std::get<na::UserMessage>(history[0]).content = std::string(total - bytes_of(history), 'u');
    return history;
}

TEST(HistoryWindow, DropsWholeTurnsFromTheFrontByCountAndBytes) {
    struct Case {
        const char* what;
        History history;
        std::optional<std::string_view> error;
        std::size_t kept;         // messages left
        std::size_t first_kept;   // index in the original of the first message left
    };
    // 14 turns make 14 * 2 + 1 = 29 messages; dropping the first pair leaves 27, starting at index
    // 2. The case without a user message is over the byte limit too, yet reports the missing user
    // message. In the last case 0xC3 opens a two-byte UTF-8 sequence that '(' cannot continue.
    const Case cases[] = {
        {"28 messages are kept", [] {
             History h = turns_then_user(13);
             h.push_back(na::AssistantMessage{"interim", {}});
             return h;
         }(), std::nullopt, 28, 0},
        {"29 messages lose their oldest turn, small as they are", turns_then_user(14), std::nullopt, 27, 2},
        {"one turn of 12,288 bytes is kept", one_call_turn(12'288), std::nullopt, 3, 0},
        {"one turn of 12,289 bytes is too long", one_call_turn(12'289), kTurnTooLongText, 3, 0},
        {"two turns of 12,288 bytes are kept", two_turns(12'288), std::nullopt, 3, 0},
        {"two turns of 12,289 bytes lose the first", two_turns(12'289), std::nullopt, 1, 2},
        {"no user message", History{na::AssistantMessage{std::string(12'289, 'a'), {}}}, kNoUserMessageText, 1, 0},
        {"a text that is not UTF-8", History{na::UserMessage{"\xC3("}}, kHistoryUnreadableText, 1, 0},
    };
    for (const Case& c : cases) {
        History history = c.history;
        const auto error = apply_history_window(history);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(history.size(), c.kept) << c.what;
        // With the wrong size, the comparison below could read past the end of the original
        // history.
        if (history.size() != c.kept) continue;
        EXPECT_TRUE(std::equal(history.begin(), history.end(), c.history.begin() + static_cast<long>(c.first_kept)))
            << c.what;
    }
}

}  // namespace
}  // namespace assistant
