/*
 * Checks the store of measured entry heights that lets a message list skip measuring and drawing
 * what is out of view. A repaint runs as start with the column, looks and transcript, then keep or
 * forget for entries, then finish. A kept height is found again under the same index, stamp, look
 * and column. When a whole repaint was measured and nothing changed since, the next start reports
 * the list as settled, and positions can be looked up from the heights alone.
 */
#include "assistant/entry_heights.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace assistant {
namespace {

// Width, scale, language and target, the four things about the column that a height depends on.
// The cases below change one at a time from these values.
constexpr EntryColumn kColumn{600, 1.5f, false, ChatTarget::Hub};
// Copied, try again and undo start out off here, so a case that turns one on really changes the
// look.
constexpr EntryLook kAnswerLook{false, true, false, false};

// Comes with one finished step, so that cases can reopen it or add a second.
ChatItem context_answer(std::string text) { return ChatItem{std::move(text), {{"อ่านบริบท", true}}, false, false, false}; }

// One repaint that measures every entry of `transcript` at `heights[entry]`.
void measure_all(EntryHeights& kept, const Transcript& transcript, const std::vector<float>& heights,
                 const ListLooks& looks = {}) {
    // The heights need one value for each transcript entry. finish closes the repaint, and without
    // it the next start has no complete measurement to settle on.
    kept.start(kColumn, looks, transcript);
    for (std::size_t entry = 0; entry < transcript.size(); ++entry)
        kept.keep(entry, transcript.stamp(entry), kAnswerLook, heights[entry]);
    kept.finish();
}

TEST(EntryHeights, AHeightHoldsOnlyForTheEntryAndColumnItWasMeasuredWith) {
    struct Case {
        const char* name;
        std::function<void(Transcript&, EntryLook&, EntryColumn&)> change;
        bool kept;
    };
    // Editing entry 0 or adding one leaves the stamp of entry 1 valid, so its height is kept. A
    // text of the same length still loses it, so comparing lengths would not do. A list assigned
    // again loses it although the content is equal: the height follows the stamp, not the text.
    const Case cases[] = {
        {"nothing changed", [](Transcript&, EntryLook&, EntryColumn&) {}, true},
        {"another entry changed", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(0).text += " ต่อ"; }, true},
        {"an entry added", [](Transcript& t, EntryLook&, EntryColumn&) { t.push_back(context_answer("ใหม่")); }, true},
        {"another text", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).text += " ต่อ"; }, false},
        {"a text of the same length", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).text[0] = 'x'; }, false},
        {"another step",
         [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).steps.push_back({"สร้าง Bin", false}); }, false},
        {"a step done", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).steps[0].done = false; }, false},
        {"resolved", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).resolved = true; }, false},
        {"interrupted", [](Transcript& t, EntryLook&, EntryColumn&) { t.edit(1).is_error = true; }, false},
        {"the same list assigned again", [](Transcript& t, EntryLook&, EntryColumn&) { t = Transcript(t); }, false},
        {"copied", [](Transcript&, EntryLook& look, EntryColumn&) { look.copied = true; }, false},
        {"try again shown", [](Transcript&, EntryLook& look, EntryColumn&) { look.try_again = true; }, false},
        {"undo shown", [](Transcript&, EntryLook& look, EntryColumn&) { look.undo = true; }, false},
        {"a wider column", [](Transcript&, EntryLook&, EntryColumn& column) { column.width += 1; }, false},
        {"another scale", [](Transcript&, EntryLook&, EntryColumn& column) { column.scale = 2; }, false},
        {"English", [](Transcript&, EntryLook&, EntryColumn& column) { column.english = true; }, false},
        {"another target",
         [](Transcript&, EntryLook&, EntryColumn& column) { column.target = ChatTarget::ImageEditor; }, false},
    };
    for (const Case& c : cases) {
        EntryHeights heights;
        Transcript transcript = {context_answer("ก่อน"), context_answer("สร้าง Bin แล้ว")};
        EntryLook look = kAnswerLook;
        EntryColumn column = kColumn;
        heights.start(column, {}, transcript);
        heights.keep(1, transcript.stamp(1), look, 120);
        heights.finish();
        c.change(transcript, look, column);
        heights.start(column, {}, transcript);
        // Asks with the stamp, look and column as they are after the change. Entry 1 is the one
        // measured, at 120, and a mismatch gives no height rather than an old one.
        EXPECT_EQ(heights.find(1, transcript.stamp(1), look), c.kept ? std::optional<float>(120) : std::nullopt)
            << c.name;
    }
}

TEST(EntryHeights, AnEntryMeasuredAgainGivesItsNewHeight) {
    EntryHeights heights;
    Transcript transcript = {context_answer("สั้น")};
    heights.start(kColumn, {}, transcript);
    heights.keep(0, transcript.stamp(0), kAnswerLook, 80);
    // The edit gives the entry a new stamp in the middle of a repaint, so the 80 stops counting at
    // once. The next keep stores 140 under the same index, and find sees it before finish is
    // called.
    transcript.edit(0).text = "ยาวขึ้น ยาวขึ้น ยาวขึ้น";
    ASSERT_EQ(heights.find(0, transcript.stamp(0), kAnswerLook), std::nullopt);
    heights.keep(0, transcript.stamp(0), kAnswerLook, 140);
    EXPECT_EQ(heights.find(0, transcript.stamp(0), kAnswerLook), std::optional<float>(140));
    heights.forget(0);
    EXPECT_EQ(heights.find(0, transcript.stamp(0), kAnswerLook), std::nullopt);
}

TEST(EntryHeights, AShorterTranscriptDropsTheHeightsPastItsEnd) {
    EntryHeights heights;
    Transcript transcript = {context_answer("ก"), context_answer("ข"), context_answer("ตอบ")};
    heights.start(kColumn, {}, transcript);
    heights.keep(2, transcript.stamp(2), kAnswerLook, 50);
    const std::uint64_t stamp = transcript.stamp(2);
    // A start with two entries drops what was kept at index 2. Bringing the longer transcript back
    // does not restore it, even with an unchanged stamp. An index past the end, such as 7, gives
    // no height instead of failing.
    heights.start(kColumn, {}, Transcript{context_answer("ก"), context_answer("ข")});
    heights.start(kColumn, {}, transcript);
    EXPECT_EQ(heights.find(2, stamp, kAnswerLook), std::nullopt);
    EXPECT_EQ(heights.find(7, stamp, kAnswerLook), std::nullopt);
}

TEST(EntryHeights, TheListSettlesOnlyWhileNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(Transcript&, ListLooks&, EntryHeights&)> change;
        bool settled;
    };
    // Calling edit(2) without writing anything already unsettles the list, since asking to edit
    // counts as a change. The looks count for the list as a whole: one copied mark or the busy
    // flag may change the actions under entries, and with them their heights.
    const Case cases[] = {
        {"nothing changed", [](Transcript&, ListLooks&, EntryHeights&) {}, true},
        {"an entry changed", [](Transcript& t, ListLooks&, EntryHeights&) { t.edit(2); }, false},
        {"an entry added", [](Transcript& t, ListLooks&, EntryHeights&) { t.push_back(context_answer("ใหม่")); }, false},
        {"copied", [](Transcript&, ListLooks& looks, EntryHeights&) { looks.copied_item = 1; }, false},
        {"busy", [](Transcript&, ListLooks& looks, EntryHeights&) { looks.busy = true; }, false},
        {"undo available", [](Transcript&, ListLooks& looks, EntryHeights&) { looks.undo_available = true; }, false},
        {"retry available", [](Transcript&, ListLooks& looks, EntryHeights&) { looks.retry_available = true; },
         false},
        {"another mark", [](Transcript&, ListLooks& looks, EntryHeights&) { looks.marks.undo_entry = 2; }, false},
        // Glyphs still on their way: the next repaint measures it again.
        {"a height forgotten",
         [](Transcript& t, ListLooks& looks, EntryHeights& heights) {
             // A full repaint of its own, in which entry 1 loses its height. Nothing else differs
             // at the next start, so the missing height alone keeps the list from settling.
             heights.start(kColumn, looks, t);
             heights.forget(1);
             heights.finish();
         },
         false},
    };
    for (const Case& c : cases) {
        EntryHeights heights;
        Transcript transcript = {context_answer("ก"), context_answer("ข"), context_answer("ค")};
        ListLooks looks;
        measure_all(heights, transcript, {10, 20, 30});
        c.change(transcript, looks, heights);
        heights.start(kColumn, looks, transcript);
        EXPECT_EQ(heights.settled(), c.settled) << c.name;
    }
}

TEST(EntryHeights, ASettledListFindsTheFirstEntryInViewAndTheHeightAfterIt) {
    EntryHeights heights;
    const Transcript transcript = {context_answer("ก"), context_answer("ข"), context_answer("ค"), context_answer("ง")};
    measure_all(heights, transcript, {10, 20, 30, 40});
    heights.start(kColumn, {}, transcript);
    // The lookups below add up kept heights, so they make sense once the whole list has one for
    // each entry.
    ASSERT_TRUE(heights.settled());
    struct Case {
        float offset;
        std::size_t entry;
        float top;
    };
    // The entries end at 10, 30, 60 and 100.
    const Case cases[] = {{-5, 0, 0}, {0, 0, 0}, {9.5f, 0, 0}, {10, 1, 10}, {45, 2, 30}, {99, 3, 60}, {100, 4, 100}};
    for (const Case& c : cases) {
        // Looks for the first entry whose end lies strictly past the offset. At 10 the first entry
        // has just ended, so the answer is entry 1 with its top at 10. A negative offset gives
        // entry 0, and 100, the end of the list, gives entry 4, one past the last, with the full
        // height as its top.
        const FirstInView first = heights.first_ending_below(c.offset);
        EXPECT_EQ(first.entry, c.entry) << c.offset;
        EXPECT_EQ(first.top, c.top) << c.offset;
    }
    // The height from the top of an entry to the end of the list: from entry 2 it is 30 + 40 = 70.
    // The fifth value is for the index past the last entry, where nothing remains.
    const float from[] = {100, 90, 70, 40, 0};
    for (std::size_t entry = 0; entry < 5; ++entry) EXPECT_EQ(heights.height_from(entry), from[entry]) << entry;

    // A height measured anew in view counts from the next repaint on.
    heights.keep(1, transcript.stamp(1), kAnswerLook, 25);
    heights.finish();
    heights.start(kColumn, {}, transcript);
    ASSERT_TRUE(heights.settled());
    EXPECT_EQ(heights.height_from(0), 105);
    // With 25 for entry 1 the ends are 10, 35, 65 and 105, so 34 still falls in entry 1. With the
    // old 20 it would have ended at 30 and entry 2 would be found.
    EXPECT_EQ(heights.first_ending_below(34).entry, 1u);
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
        // Both edges are strict: the entry must end past 100 and start before 400. The one from 50
        // to 550 has neither edge inside the view and still shows, so testing its edges alone
        // would miss it.
        EXPECT_EQ(entry_in_view(c.top, c.height, 100, 400), c.shown) << c.top << " + " << c.height;
    }
}

}  // namespace
}  // namespace assistant
