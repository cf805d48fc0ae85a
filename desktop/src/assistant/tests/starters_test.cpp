/*
 * Checks the assistant's conversation starters, the text of the closed target chooser, the change
 * of target and the measures of the starter grid. One test walks kChooserTargets in both languages
 * for rules the texts must keep, and the next pins exact wording at chosen places, so rewording a
 * starter can need a change here too. The functions are called directly with plain values, and no
 * test depends on what another left behind. Two tests share kOutOfRange to show that a target
 * value outside the named ones falls back to the Hub.
 */
#include "assistant/starters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace assistant {
namespace {

// One match is enough, so mixed text such as a Thai sentence with a Latin app name counts as Thai.
// The bound i + 1 < size keeps the second byte in range and also makes empty or one-byte text
// return false without a subtraction that could wrap.
bool has_thai(std::string_view text) {
    // Thai letters are U+0E00 to U+0E7F: E0 B8 xx or E0 B9 xx in UTF-8.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xE0 &&
            (static_cast<unsigned char>(text[i + 1]) == 0xB8 || static_cast<unsigned char>(text[i + 1]) == 0xB9))
            return true;
    return false;
}

// The casts build values that no chooser entry stands for: 4 is a small one, and 255 is the
// largest that fits in one byte.
const ChatTarget kOutOfRange[] = {static_cast<ChatTarget>(4), static_cast<ChatTarget>(255)};

TEST(ConversationStarters, FourPerTargetAndLanguageEachNamingItsApp) {
    for (const ChatTarget target : kChooserTargets) {
        for (const bool english : {true, false}) {
            SCOPED_TRACE(std::string(chat_target_name(target)) + (english ? " EN" : " TH"));
            const auto starters = conversation_starters(target, english);
            const auto other_language = conversation_starters(target, !english);
            EXPECT_EQ(starters.size(), 4u);
            // The check above does not end the test, so this skips the indexed checks for a list
            // of the wrong length and goes on with the next language.
            if (starters.size() != 4u) continue;
            // The sets compare the text behind the views, so two starters with the same title or
            // prompt collapse into one entry and the size falls below 4.
            std::set<std::string_view> titles;
            std::set<std::string_view> prompts;
            for (std::size_t i = 0; i < starters.size(); ++i) {
                const Starter& s = starters[i];
                EXPECT_FALSE(s.title.empty());
                EXPECT_FALSE(s.subtitle.empty());
                titles.insert(s.title);
                prompts.insert(s.prompt);
                // Every prompt names the app it is meant for, so tables cannot be swapped unnoticed.
                EXPECT_NE(s.prompt.find(chat_target_name(target)), std::string_view::npos) << s.prompt;
                // This works in both directions: a Thai prompt needs at least one Thai letter, and
                // an English one must have none. A table filed under the wrong language fails
                // either way.
                EXPECT_EQ(has_thai(s.prompt), !english) << s.prompt;
                EXPECT_EQ(has_thai(s.title), !english) << s.title;
                // Compares the same place in both languages, which catches an entry that was
                // copied over without being translated.
                EXPECT_NE(s.prompt, other_language[i].prompt);
            }
            EXPECT_EQ(titles.size(), 4u);
            EXPECT_EQ(prompts.size(), 4u);
        }
    }
}

TEST(ConversationStarters, PlacesAndExactPrompts) {
    struct Case {
        ChatTarget target;
        bool english;
        std::size_t position;  // from 1, as on the screen
        std::string_view title;
        std::string_view prompt;
    };
    const Case cases[] = {
        {ChatTarget::Hub, true, 1, "Find the right tool",
         "Help me choose the right Savoli app for my creative work. Ask what you need to know first."},
        {ChatTarget::Hub, true, 2, "Open Ravik", "Open Savoli Ravik for me."},
        {ChatTarget::Hub, false, 4, "ดูสถานะแอป", "มีโปรแกรม Savoli อะไรติดตั้งในเครื่องนี้แล้วบ้าง"},
        {ChatTarget::VideoEditor, false, 2, "สร้างถาดจัดระเบียบ", "สร้าง Bin ชื่อ งานใหม่ ในโปรเจกต์ Ravik ที่เปิดอยู่"},
        {ChatTarget::VideoEditor, true, 4, "Plan the next steps",
         "Inspect my open Ravik project, then ask about my goal and help plan the next steps without changing "
         "anything yet."},
        {ChatTarget::ImageEditor, true, 3, "Rotate the image", "Rotate the open Kelto image 90 degrees clockwise."},
        {ChatTarget::ImageEditor, false, 2, "ปรับความทึบ", "ปรับความทึบของเลเยอร์ที่เลือกใน Kelto เป็น 50%"},
        {ChatTarget::IllustrationEditor, true, 1, "Draw a shape",
         "Draw a rectangle 200 wide and 100 high at position 0, 0 in the open Linto document."},
        {ChatTarget::IllustrationEditor, false, 4, "รวมวัตถุเป็นกลุ่ม", "รวมวัตถุที่เลือกใน Linto เป็นกลุ่มเดียวกัน"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Position 4 on the screen is index 3. The reference is used after the returned temporary
        // is gone, so the starters have to live in storage which that temporary does not own.
        const Starter& s = conversation_starters(c.target, c.english)[c.position - 1];
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.prompt, c.prompt);
    }
}

TEST(ConversationStarters, AnyOtherTargetValueGetsTheHubs) {
    for (const ChatTarget target : kOutOfRange) {
        for (const bool english : {true, false}) {
            SCOPED_TRACE(testing::Message() << "english: " << english);
            // Compares addresses, not texts: an unknown target must give the Hub's own table for
            // that language, and an equal copy would fail.
            EXPECT_EQ(conversation_starters(target, english).data(),
                      conversation_starters(ChatTarget::Hub, english).data());
        }
    }
}

TEST(TargetChooser, ClosedTextIsNameAndScope) {
    struct Case {
        ChatTarget target;
        bool english;
        std::string_view text;
    };
    // The scope depends on the target as well as the language: the Hub covers all apps, while an
    // editor speaks of the open work. The last row takes an unknown target through the same
    // fallback to the Hub.
    const Case cases[] = {
        {ChatTarget::Hub, true, "Savoli · All apps"},
        {ChatTarget::Hub, false, "Savoli · ทุกแอป"},
        {ChatTarget::VideoEditor, false, "Ravik · งานที่เปิดอยู่"},
        {ChatTarget::ImageEditor, true, "Kelto · Open document"},
        {ChatTarget::IllustrationEditor, false, "Linto · งานที่เปิดอยู่"},
        {kOutOfRange[0], true, "Savoli · All apps"},
    };
    for (const Case& c : cases) EXPECT_EQ(target_choice_text(c.target, c.english), c.text);
}

TEST(TargetChooser, ChoosingTheCurrentTargetChangesNothing) {
    ChatTarget target = ChatTarget::ImageEditor;
    // The return value tells whether the target changed, and the first argument is updated in
    // place. A caller can therefore tell a real switch from a second choice of the same entry.
    EXPECT_FALSE(choose_target(target, ChatTarget::ImageEditor));
    EXPECT_EQ(target, ChatTarget::ImageEditor);
    EXPECT_TRUE(choose_target(target, ChatTarget::Hub));
    EXPECT_EQ(target, ChatTarget::Hub);
}

TEST(StarterGrid, TwoColumnsWithTheSpacingBetweenAndAFloorOnTheText) {
    struct Case {
        float available;
        float spacing;
        std::size_t count;
        float column;
        float content;
        std::size_t rows;
    };
    // A column is (available − spacing) / 2, the text is the column less 28 but at least 80, and
    // rows are count / 2 rounded up. For 600 and 8 that gives 592 / 2 = 296 and 268. At 150 the
    // column is 71 and the floor makes the text wider than its column. Three starters need 2 rows,
    // and none need 0, though the widths are still worked out.
    const Case cases[] = {
        {600, 8, 4, 296, 268, 2},
        {860, 10, 4, 425, 397, 2},
        {228, 8, 4, 110, 82, 2},
        {220, 8, 4, 106, 80, 2},  // 106 − 28 = 78: the text keeps 80
        {150, 8, 3, 71, 80, 2},
        {600, 8, 1, 296, 268, 1},
        {600, 8, 0, 296, 268, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const StarterGrid grid = starter_grid(c.available, c.spacing, c.count);
        EXPECT_FLOAT_EQ(grid.column_width, c.column) << c.available;
        // Ties the width back to the input: two columns and one gap must fill the available space,
        // with nothing left at the edges.
        EXPECT_FLOAT_EQ(grid.column_width * 2 + c.spacing, c.available);
        EXPECT_FLOAT_EQ(grid.content_width, c.content) << c.available;
        EXPECT_EQ(grid.rows, c.rows) << c.count;
    }
}

}  // namespace
}  // namespace assistant
