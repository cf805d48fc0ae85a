#include "assistant/entry_heights.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace assistant {
namespace {

constexpr EntryColumn kColumn{600, 1.5f, false, ChatTarget::Hub};

ChatItem answer(std::string text) { return ChatItem{std::move(text), {{"อ่านบริบท", true}}, false, false, false}; }

TEST(EntryHeights, AHeightHoldsOnlyForTheEntryAndColumnItWasMeasuredWith) {
    struct Case {
        const char* name;
        std::function<void(ChatItem&, EntryLook&, EntryColumn&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", [](ChatItem&, EntryLook&, EntryColumn&) {}, true},
        {"another text", [](ChatItem& item, EntryLook&, EntryColumn&) { item.text += " ต่อ"; }, false},
        {"a text of the same length", [](ChatItem& item, EntryLook&, EntryColumn&) { item.text[0] = 'x'; }, false},
        {"another step", [](ChatItem& item, EntryLook&, EntryColumn&) { item.steps.push_back({"สร้าง Bin", false}); }, false},
        {"a step done", [](ChatItem& item, EntryLook&, EntryColumn&) { item.steps[0].done = false; }, false},
        {"resolved", [](ChatItem& item, EntryLook&, EntryColumn&) { item.resolved = true; }, false},
        {"interrupted", [](ChatItem& item, EntryLook&, EntryColumn&) { item.is_error = true; }, false},
        {"copied", [](ChatItem&, EntryLook& look, EntryColumn&) { look.copied = true; }, false},
        {"try again shown", [](ChatItem&, EntryLook& look, EntryColumn&) { look.try_again = true; }, false},
        {"undo shown", [](ChatItem&, EntryLook& look, EntryColumn&) { look.undo = true; }, false},
        {"a wider column", [](ChatItem&, EntryLook&, EntryColumn& column) { column.width += 1; }, false},
        {"another scale", [](ChatItem&, EntryLook&, EntryColumn& column) { column.scale = 2; }, false},
        {"English", [](ChatItem&, EntryLook&, EntryColumn& column) { column.english = true; }, false},
        {"another target", [](ChatItem&, EntryLook&, EntryColumn& column) { column.target = ChatTarget::ImageEditor; },
         false},
    };
    for (const Case& c : cases) {
        EntryHeights heights;
        ChatItem item = answer("สร้าง Bin แล้ว");
        EntryLook look{false, true, false, false};
        EntryColumn column = kColumn;
        heights.start(column, 2);
        heights.keep(1, item, look, 120);
        c.change(item, look, column);
        heights.start(column, 2);
        EXPECT_EQ(heights.find(1, item, look), c.kept ? std::optional<float>(120) : std::nullopt) << c.name;
    }
}

TEST(EntryHeights, AnEntryMeasuredAgainGivesItsNewHeight) {
    EntryHeights heights;
    const EntryLook look{false, true, false, false};
    ChatItem item = answer("สั้น");
    heights.start(kColumn, 1);
    heights.keep(0, item, look, 80);
    item.text = "ยาวขึ้น ยาวขึ้น ยาวขึ้น";
    ASSERT_EQ(heights.find(0, item, look), std::nullopt);
    heights.keep(0, item, look, 140);
    EXPECT_EQ(heights.find(0, item, look), std::optional<float>(140));
    heights.forget(0);
    EXPECT_EQ(heights.find(0, item, look), std::nullopt);
}

TEST(EntryHeights, AShorterTranscriptDropsTheHeightsPastItsEnd) {
    EntryHeights heights;
    const EntryLook look;
    const ChatItem item = answer("ตอบ");
    heights.start(kColumn, 3);
    heights.keep(2, item, look, 50);
    heights.start(kColumn, 2);
    heights.start(kColumn, 3);
    EXPECT_EQ(heights.find(2, item, look), std::nullopt);
    EXPECT_EQ(heights.find(7, item, look), std::nullopt);
}

TEST(EntryInView, AnEntryShowsWhenAnyOfItIsInsideTheView) {
    struct Case {
        float top, height;
        bool shown;
    };
    // The view runs from 100 to 400.
    const Case cases[] = {
        {0, 100, false},   // ends where the view starts
        {0, 101, true},    // its last pixel row shows
        {150, 50, true},   // inside
        {50, 500, true},   // taller than the view
        {399, 10, true},   // starts on its last row
        {400, 10, false},  // starts where it ends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_in_view(c.top, c.height, 100, 400), c.shown) << c.top << " + " << c.height;
    }
}

}  // namespace
}  // namespace assistant
