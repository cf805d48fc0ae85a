/*
 * Checks how a transcript records change and how its text helpers cut text. Each change test
 * copies the entry stamps, applies one change, then compares every entry's stamp with the copy, so
 * an entry stamped without need fails just as a missed one does. The remaining tests cover limits
 * counted in characters rather than bytes, and when a note may be added to the turn history. Most
 * tests are tables of cases, with the case named in the failure output.
 */
#include "assistant/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text_fixtures.h"

namespace assistant {
namespace {

const std::string kThai = "\xE0\xB8\x81";  // one character, three bytes

// The three flags after the steps are: from the user, is an error, resolved. A failure counts as
// open while the second is true and the third is false.
ChatItem failure_item(std::string text, bool resolved = false) { return {std::move(text), {}, false, true, resolved}; }
ChatItem user_item(std::string text) { return {std::move(text), {}, true, false, false}; }

// Copies the values out, so they still describe the earlier state after the transcript is changed
// in place.
std::vector<std::uint64_t> stamps_of(const Transcript& transcript) {
    std::vector<std::uint64_t> stamps;
    for (std::size_t entry = 0; entry < transcript.size(); ++entry) stamps.push_back(transcript.stamp(entry));
    return stamps;
}

// The entry is new since `stamps` were taken or changed since.
bool restamped(const Transcript& transcript, const std::vector<std::uint64_t>& stamps, std::size_t entry) {
    // The size test comes first because an appended entry has no earlier stamp to index.
    return entry >= stamps.size() || transcript.stamp(entry) != stamps[entry];
}

// Each row gives the full list before and after plus the indexes that must carry a new stamp. In
// the first row the search from the end meets "f" at index 3, resolves it and appends the answer
// at index 4. The open failure "old" at index 0 is not reached and must keep its stamp.
TEST(Transcript, RetryResolvesOrOverwritesTheNewestOpenFailure) {
    const std::vector<ActionStep> steps = {{"read", true}, {"edit", false}};
    struct Case {
        const char* what;
        std::vector<ChatItem> before;
        ReplyOutcome outcome;
        bool retrying;
        std::vector<ChatItem> after;
        std::vector<std::size_t> changed;  // entries stamped anew
    };
    const Case cases[] = {
        {"a message while retrying resolves the newest open failure",
         {failure_item("old"), failure_item("older", true), user_item("q"), failure_item("f")},
         Message{"answer"},
         true,
         {failure_item("old"), failure_item("older", true), user_item("q"), failure_item("f", true),
          ChatItem{"answer", steps, false, false, false}},
         {3, 4}},
        {"a failure while retrying overwrites it and adds nothing",
         {failure_item("f"), user_item("q")},
         Failure{"again"},
         true,
         {ChatItem{"again", steps, false, true, false}, user_item("q")},
         {0}},
        {"no open failure: appended",
         {failure_item("f", true)},
         Failure{"new"},
         true,
         {failure_item("f", true), ChatItem{"new", steps, false, true, false}},
         {1}},
        {"not retrying: appended, the failure stays open",
         {failure_item("f")},
         Message{"m"},
         false,
         {failure_item("f"), ChatItem{"m", steps, false, false, false}},
         {1}},
    };
    for (const Case& c : cases) {
        Transcript transcript = c.before;
        // Taken after the copy into the transcript, so the stamps of building the list are not
        // mistaken for changes made by the call under test.
        const std::vector<std::uint64_t> stamps = stamps_of(transcript);
        append_assistant_message(transcript, steps, c.outcome, c.retrying);
        EXPECT_EQ(transcript.items(), c.after) << c.what;
        // Walks the list as it is after the call, so appended entries are checked too.
        for (std::size_t entry = 0; entry < transcript.size(); ++entry) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), entry) != c.changed.end();
            EXPECT_EQ(restamped(transcript, stamps, entry), changed) << c.what << ": entry " << entry;
        }
    }
}

TEST(Transcript, EveryChangeMovesTheRevisionAndStampsWhatChanged) {
    struct Case {
        const char* what;
        std::function<void(Transcript&)> change;
        std::vector<std::size_t> changed;  // entries stamped anew
    };
    // Assigning a list stamps all entries, even when the new list has the same length as the old
    // one. Clearing leaves no entry to compare, so for that row the revision check alone shows the
    // change.
    const Case cases[] = {
        {"an entry edited", [](Transcript& t) { t.edit(1).text += " ต่อ"; }, {1}},
        {"an entry added", [](Transcript& t) { t.push_back(user_item("ใหม่")); }, {3}},
        {"cleared", [](Transcript& t) { t.clear(); }, {}},
        {"a list assigned", [](Transcript& t) { t = {user_item("a"), user_item("b"), user_item("c")}; }, {0, 1, 2}},
        // A copy whose own revision is ahead still counts as a change.
        {"a later copy assigned",
         [](Transcript& t) {
             Transcript other = t;
             // Five edits push the copy's revision past that of the target. After the assignment
             // the target must be higher than both, or a reader that remembers a revision could
             // take the new content for content it has already seen.
             for (int i = 0; i < 5; ++i) other.edit(0);
             const std::uint64_t ahead = other.revision();
             t = other;
             EXPECT_GT(t.revision(), ahead);
         },
         {0, 1, 2}},
        {"moved in",
         [](Transcript& t) {
             Transcript other = {user_item("x")};
             t = std::move(other);
             EXPECT_TRUE(other.empty());
         },
         {0}},
    };
    for (const Case& c : cases) {
        Transcript transcript = {user_item("q"), failure_item("f"), user_item("r")};
        const std::uint64_t revision = transcript.revision();
        const std::vector<std::uint64_t> stamps = stamps_of(transcript);
        c.change(transcript);
        EXPECT_GT(transcript.revision(), revision) << c.what;
        for (std::size_t entry = 0; entry < transcript.size(); ++entry) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), entry) != c.changed.end();
            EXPECT_EQ(restamped(transcript, stamps, entry), changed) << c.what << ": entry " << entry;
            if (changed) {
                // Entries changed together share one stamp, which is the transcript's current
                // revision. This would fail if the revision moved again after the stamps were set.
                EXPECT_EQ(transcript.stamp(entry), transcript.revision()) << c.what;
            }
        }
    }
}

TEST(Transcript, LabelsAndDisplayTextsCountCharacters) {
    // 300 characters are cut to 256, which is 256 × 3 = 768 bytes. A limit counted in bytes would
    // stop far earlier and could split a character.
    EXPECT_EQ(clip_label(repeat(kThai, 300)), repeat(kThai, 256));
    EXPECT_EQ(clip_label(repeat(kThai, 300)).size(), 768u);
    EXPECT_EQ(clip_label(repeat(kThai, 256)), repeat(kThai, 256));
    EXPECT_EQ(clip_label(""), "");

    // The title has 100 + 1 + 149 = 250 characters. The line break is dropped without using up the
    // limit of 200, so 100 of each letter remain.
    const std::string title = repeat("t", 100) + "\n" + repeat("u", 149);
    EXPECT_EQ(sanitize_display_text(title, 200), repeat("t", 100) + repeat("u", 100));
    EXPECT_EQ(sanitize_display_text(repeat("v", 45), 32), repeat("v", 32));
    // The literals are split because a hex escape takes in every hex digit that follows, so the
    // letters b and c would otherwise become part of it. U+007F and U+0085 are controls and go;
    // U+00A0 lies just past the control range and stays.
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
        // A copy, because the call appends in place and the row's own length is needed for the
        // comparison.
        auto history = c.history;
        push_history_note(history, "note");
        EXPECT_EQ(history.size(), c.history.size() + (c.added ? 1 : 0));
        // Leaves the row after a wrong length, since back() on a history that is still empty would
        // be undefined.
        if (history.size() != c.history.size() + (c.added ? 1 : 0)) continue;
        if (c.added) {
            EXPECT_EQ(history.back(), TurnMessage(AssistantMessage{"note", {}}));
        }
    }
}

}  // namespace
}  // namespace assistant
